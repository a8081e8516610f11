/*
 * Tests that the version store functions read and write the same INI file that Qt's native
 * settings use for organization "Orvent" and application "Kelo", which the launcher reads. SetUp
 * locates that file under XDG_CONFIG_HOME and deletes its folder, so each test starts with no
 * store. launcherReads plays the launcher by opening a fresh QSettings after moving the file's
 * time forward. Together the tests show that writes refuse to create a missing store, that texts
 * survive quoting exactly, that other keys and the file mode are kept, and that the sequence and
 * rollout keys never disturb current_version.
 */
#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/test/Files.h"

#include <QSettings>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace kelo::platform;
using kelo::test::readFile;
using kelo::test::writeFile;

namespace {

// The launcher reads the store through Qt's native settings; its file location is
// fixed for the whole process, so every test works on the sandbox's one file.
class InstalledVersionStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* configHome = std::getenv("XDG_CONFIG_HOME");
        // The test run must set XDG_CONFIG_HOME; without it the store path is unknown and the test
        // stops here.
        ASSERT_NE(configHome, nullptr);
        store_ = fs::path(configHome) / "Orvent" / "Kelo.conf";
        fs::remove_all(store_.parent_path());
    }
    void TearDown() override { fs::remove_all(store_.parent_path()); }

    // What the launcher reads. Qt keeps the file's content for the process and reloads
    // it only when size or time differ, and the file time is too coarse to tell quick
    // writes apart; a launcher is a new process, so each read here gets a new time.
    QString launcherReads(const char* key = "version/current_version") {
        // Each read moves the time one second further than the last (now +1 s, then +2 s, and so
        // on), so two reads within one second still look like a changed file to Qt.
        fs::last_write_time(store_,
                            fs::file_time_type::clock::now() + std::chrono::seconds(++reads_));
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Orvent", "Kelo");
        return settings.value(key).toString();
    }

    fs::path store_;
    int reads_ = 0;
};

} // namespace

TEST_F(InstalledVersionStoreTest, TheStoreIsTheLaunchersSettingsFile) {
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Orvent", "Kelo");
        settings.setValue("ui/language", "zh_CN");
    }
    // The path the store reports must be the very file QSettings just created.
    EXPECT_EQ(installedVersionStorePath(), store_.string());
    EXPECT_TRUE(fs::exists(store_));
}

TEST_F(InstalledVersionStoreTest, RefusesWhenTheStoreIsMissing) {
    // A write never creates the store: with no file it returns false, leaves no file behind, and a
    // read finds nothing.
    EXPECT_FALSE(writeInstalledVersion("0,9,0,0190"));
    EXPECT_FALSE(fs::exists(store_));
    EXPECT_EQ(readInstalledVersion(), std::nullopt);
}

TEST_F(InstalledVersionStoreTest, TheLauncherReadsBackExactlyTheText) {
    // Quotes, backslashes, separators, a tab, a control byte, commas and non-ASCII text each need
    // quoting or escaping to come back unchanged; the literal is split after \x01 so the following
    // "1f" stays two plain characters rather than extending the escape.
    const std::string texts[] = {
        "0,9,0,0190",
        "0, 9, 0, 183",
        " 0.9.0.0182 ",
        "a\"b\\c",
        "semi;colon=equals",
        "@at",
        "tab\there",
        "\x01"
        "1f",
        "版本,中文",
    };
    for (const std::string& text : texts) {
        // Each text is written into the same starting file, so one case cannot leave state for the
        // next.
        writeFile(store_, "[ui]\nlanguage=zh_CN\n");
        ASSERT_TRUE(writeInstalledVersion(text)) << text;
        EXPECT_EQ(launcherReads().toStdString(), text);
        EXPECT_EQ(readInstalledVersion(), text);
        EXPECT_EQ(launcherReads("ui/language"), "zh_CN");
    }
    writeFile(store_, "[ui]\nlanguage=zh_CN\n");
    ASSERT_TRUE(writeInstalledVersion("0,9,0,0190"));
    // The value is written quoted, in a new [version] section appended after the existing content.
    EXPECT_EQ(readFile(store_),
              "[ui]\nlanguage=zh_CN\n[version]\ncurrent_version=\"0,9,0,0190\"\n");
}

TEST_F(InstalledVersionStoreTest, ReplacesTheValueTheLauncherWroteAndKeepsTheRest) {
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Orvent", "Kelo");
        settings.setValue("ui/skin", "skin/blue.qss");
        settings.setValue("version/current_version", "0,9,0,0182");
        settings.setValue("version/other", "kept");
    }
    // The mode is narrowed before the write, and checked again at the end, so a write that
    // replaced the file with default permissions would fail.
    fs::permissions(store_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readInstalledVersion(), "0,9,0,0182");

    ASSERT_TRUE(writeInstalledVersion("0,9,0,0190"));
    EXPECT_EQ(launcherReads(), "0,9,0,0190");
    EXPECT_EQ(launcherReads("ui/skin"), "skin/blue.qss");
    EXPECT_EQ(launcherReads("version/other"), "kept");
    EXPECT_EQ(fs::status(store_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(InstalledVersionStoreTest, ReadsTextsAsTheLauncherDoes) {
    struct Case {
        std::string line;
        std::optional<std::string> expected;
    };
    // An unquoted dotted value is text, and a quoted value keeps its commas while the spaces and
    // the "; note" comment are dropped; unquoted commas make a list, which has no text, and an
    // empty value reads as none.
    const Case cases[] = {
        {"current_version=0.9.0.0182", "0.9.0.0182"},
        {"current_version = \"0,9,0,0182\" ; note", "0,9,0,0182"},
        {"current_version=0,9,0,0182", std::nullopt}, // a list, no text for the launcher
        {"current_version=", std::nullopt},
    };
    for (const Case& c : cases) {
        writeFile(store_, "[version]\n" + c.line + "\n");
        EXPECT_EQ(readInstalledVersion(), c.expected) << c.line;
        // Where readInstalledVersion gives none, the launcher's string is empty.
        EXPECT_EQ(launcherReads().toStdString(), c.expected.value_or("")) << c.line;
    }
}

TEST_F(InstalledVersionStoreTest, RecordsTheUpdateSequenceBesideTheVersionUnseenByTheLauncher) {
    EXPECT_FALSE(writeUpdateSequence(7));
    EXPECT_FALSE(fs::exists(store_));

    writeFile(store_, "[version]\ncurrent_version=\"0,9,0,0182\"\n");
    EXPECT_EQ(readUpdateSequence(), std::nullopt);
    // The largest 64-bit unsigned value round-trips; the bad inputs below include the number one
    // past it, so an overflow must be refused rather than wrap.
    ASSERT_TRUE(writeUpdateSequence(18446744073709551615u));
    EXPECT_EQ(readUpdateSequence(), 18446744073709551615u);
    ASSERT_TRUE(writeUpdateSequence(8));
    EXPECT_EQ(readUpdateSequence(), 8u);
    EXPECT_EQ(readInstalledVersion(), "0,9,0,0182");
    EXPECT_EQ(launcherReads(), "0,9,0,0182");

    // Letters, a minus sign, trailing junk and overflow each make the read give none.
    for (const char* bad : {"x", "-1", "1x", "18446744073709551616"}) {
        writeFile(store_, std::string("[version]\nupdate_sequence=") + bad + "\n");
        EXPECT_EQ(readUpdateSequence(), std::nullopt) << bad;
    }
}

TEST_F(InstalledVersionStoreTest, KeepsTheRolloutNumberAndTheSeenSequenceUnseenByTheLauncher) {
    EXPECT_FALSE(writeRolloutNumber("00112233445566778899aabbccddeeff"));
    EXPECT_FALSE(writeSeenSequence(3));
    EXPECT_FALSE(fs::exists(store_));

    writeFile(store_, "[version]\ncurrent_version=\"0,9,0,0182\"\n");
    EXPECT_EQ(readRolloutNumber(), std::nullopt);
    EXPECT_EQ(readSeenSequence(), std::nullopt);
    ASSERT_TRUE(writeRolloutNumber("00112233445566778899aabbccddeeff"));
    ASSERT_TRUE(writeSeenSequence(21));
    // Three keys written one after another must each keep its own value.
    ASSERT_TRUE(writeUpdateSequence(8));
    EXPECT_EQ(readRolloutNumber(), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(readSeenSequence(), 21u);
    EXPECT_EQ(readUpdateSequence(), 8u);
    EXPECT_EQ(readInstalledVersion(), "0,9,0,0182");
    EXPECT_EQ(launcherReads(), "0,9,0,0182");
}
