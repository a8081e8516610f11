/*
 * Tests the launcher's startup helpers: how toolkit versions are compared, which settings store
 * opens, how the skin and style are applied, and which translation language is chosen. The
 * settings tests expect a writable Kelo.ini in the given folder to open as an INI store, and
 * anything else to fall back to the native store. A FIFO, in place of either store's file, must
 * never block the launcher. SkinTest clears the application-wide search paths and style sheet
 * before and after each test, because applyStyleAndSkin changes them for the whole process.
 */
#include "LauncherStartup.h"
#include "ClientSettings.h"

#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStyle>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QString qpath(const fs::path& p) {
    return QString::fromStdString(p.string());
}

// Versions are weighed field by field rather than as text: "3.99.0" loses to "4.4.1" on the major
// number although its minor is larger.
TEST(ToolkitVersion, WeighsMajorMinorPatch) {
    EXPECT_TRUE(isToolkitVersionAtLeast("4.4.1", "4.4.1"));
    EXPECT_TRUE(isToolkitVersionAtLeast("4.6.0", "4.4.1"));
    EXPECT_TRUE(isToolkitVersionAtLeast("6.4.2", "4.4.1"));
    EXPECT_FALSE(isToolkitVersionAtLeast("4.4.0", "4.4.1"));
    EXPECT_FALSE(isToolkitVersionAtLeast("4.3.9", "4.4.1"));
    EXPECT_FALSE(isToolkitVersionAtLeast("3.99.0", "4.4.1"));
}

TEST(SettingsStore, UsesAWritableKeloIniElseTheNativeStore) {
    kelo::test::TempFolder folder;
    const QString dir = qpath(folder.path());

    // The temporary folder has no Kelo.ini yet, so the native store is expected.
    std::unique_ptr<QSettings> store(openSettingsStore(dir));
    EXPECT_EQ(store->format(), QSettings::NativeFormat);

    kelo::test::writeFile(folder.path() / "Kelo.ini",
                          "[version]\ncurrent_version=\"0.9.0.0182\"\n");
    store.reset(openSettingsStore(dir));
    EXPECT_EQ(store->format(), QSettings::IniFormat);
    EXPECT_EQ(store->fileName(), dir + "/Kelo.ini");
    EXPECT_EQ(store->value("version/current_version").toString(), QStringLiteral("0.9.0.0182"));

    const fs::path ini = folder.path() / "Kelo.ini";
    // Makes Kelo.ini read-only, which should send the store back to the native format.
    fs::permissions(ini, fs::perms::owner_write, fs::perm_options::remove);
    store.reset(openSettingsStore(dir));
    // Root may write a read-only file, so for root it still counts as writable.
    const bool stillWritable = ::access(ini.c_str(), W_OK) == 0;
    EXPECT_EQ(store->format(), stillWritable ? QSettings::IniFormat : QSettings::NativeFormat);

    // A FIFO in its place would hang the launcher's first read: it is no settings file.
    fs::remove(ini);
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    store.reset(openSettingsStore(dir));
    EXPECT_EQ(store->format(), QSettings::NativeFormat);
}

// The native store's files in the test's own XDG_CONFIG_HOME: a FIFO in place of either would
// hang the launcher as it makes the store. It runs on its defaults instead, and the FIFO stays.
TEST(SettingsStore, AFifoInPlaceOfANativeStoreFileNeverHangsTheLauncher) {
    const std::string configHome = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    ASSERT_FALSE(configHome.empty()) << "the test must not touch the user's own settings";
    kelo::test::TempFolder folder; // no Kelo.ini
    const QString dir = qpath(folder.path());
    const fs::path config(configHome);
    // Each native store file is replaced by a FIFO in turn, and removed again before the next one.
    for (const fs::path& file : {config / "Orvent" / "Kelo.conf", config / "Orvent.conf"}) {
        SCOPED_TRACE(file.string());
        fs::create_directories(file.parent_path());
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        // Runs on another thread so that a hang shows as a timeout instead of blocking the whole
        // test run.
        auto use = std::async(std::launch::async, [&dir] {
            std::unique_ptr<QSettings> store(openSettingsStore(dir));
            const QString version = store->value("version/current_version").toString();
            store->setValue("version/current_version", "0,9,0,0190");
            return version;
        });
        // Waits at most five seconds before counting the store as stuck on the FIFO.
        if (use.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the settings store waited on the FIFO";
            // Lets every wait end, so that the test can: a read gets a writer, a write a reader.
            const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
            // Keeps opening and closing a writer every 100 ms until the task ends, since each
            // blocked read may need a fresh writer to return.
            while (use.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
                const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
            }
            if (reader >= 0)
                ::close(reader);
        }
        // Nothing could be read from the FIFO, so the default empty version is expected.
        EXPECT_EQ(use.get(), QString());
        // symlink_status checks the path itself: the store must not have replaced the FIFO with a
        // regular file.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file)));
        fs::remove(file);
    }
}

class SkinTest : public testing::Test {
protected:
    void SetUp() override {
        // TearDown reuses this reset so that one test's skin never reaches the next.
        QDir::setSearchPaths("skin", {});
        QDir::setSearchPaths("translation", {});
        qApp->setStyleSheet(QString());
    }
    void TearDown() override { SetUp(); }
    kelo::test::TempFolder folder;
};

TEST_F(SkinTest, ASkinFileComesBeforeTheBuiltInResources) {
    kelo::test::writeFile(folder.path() / "skins" / "blue.qss", "QWidget { color: blue; }");
    ClientSettings settings;
    settings.uiSkin = qpath(folder.path() / "skins" / "blue.qss");
    applyStyleAndSkin(settings);
    // The skin's own folder is searched first, then the resource root ":/".
    EXPECT_EQ(QDir::searchPaths("skin"), QStringList({qpath(folder.path() / "skins"), ":/"}));
    EXPECT_EQ(QDir::searchPaths("translation"), QStringList({":/"}));
    EXPECT_EQ(qApp->styleSheet(), QStringLiteral("QWidget { color: blue; }"));
}

TEST_F(SkinTest, EmptyOrMissingSkinChangesNothing) {
    kelo::test::writeFile(folder.path() / "empty.qss", "");
    for (const fs::path& skin : {folder.path() / "empty.qss", folder.path() / "missing.qss"}) {
        // Resets the state again for each skin, so the second case starts clean.
        SetUp();
        ClientSettings settings;
        settings.uiSkin = qpath(skin);
        applyStyleAndSkin(settings);
        EXPECT_EQ(QDir::searchPaths("skin"), QStringList({":/"}));
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
    }
}

TEST_F(SkinTest, TheStyleNamedInTheSettingsIsApplied) {
    const QString before = QApplication::style()->name();
    ClientSettings settings;
    // Picks a style other than the current one, so the change can be seen: "Fusion" when the
    // current style is Windows, else "Windows".
    settings.uiStyle = before.compare("Windows", Qt::CaseInsensitive) == 0 ? "Fusion" : "Windows";
    applyStyleAndSkin(settings);
    // Names are compared in lower case, since a style may report its name in other case.
    EXPECT_EQ(QApplication::style()->name().toLower(), settings.uiStyle.toLower());
    // Puts the first style back for later tests.
    QApplication::setStyle(before);
}

TEST(TranslationLanguage, SettingWinsOverTheSystemLocale) {
    ClientSettings settings;
    // With no uiLanguage set, the system locale passed in is used.
    EXPECT_EQ(translationLanguage(settings, "zh_CN"), QStringLiteral("zh_CN"));
    settings.uiLanguage = "en";
    EXPECT_EQ(translationLanguage(settings, "zh_CN"), QStringLiteral("en"));
}

} // namespace
