#include "ClientLaunch.h"
#include "LauncherStartup.h"
#include "LauncherTestContext.h"

#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/test/Files.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const QString startError = QStringLiteral("无法正常启动 Kelo 程序，您可能需要重新安装 Kelo ！");

QString storedVersion(QSettings& store) {
    return store.value("version/current_version").toString();
}

// Each test run of the launcher is one store object over the same file.
void reopenStore(kelo::test::LauncherTestContext& launcher) {
    launcher.context.settingsStore->sync();
    delete launcher.context.settingsStore;
    launcher.context.settingsStore = openSettingsStore(launcher.context.applicationDir);
}

// The test program is not named "StartKelo.exe", just like a launcher under another name.
TEST(ClientLaunch, ALauncherUnderAnotherNameShowsTheStartError) {
    kelo::test::LauncherTestContext launcher;
    kelo::test::writeFile(launcher.path("KeloTalk.exe"), "#!/bin/sh\ntouch \"$0.started\"\n");
    fs::permissions(launcher.path("KeloTalk.exe"), fs::perms::owner_all);
    launcher.createDialog();

    EXPECT_EQ(launchClient(), startError);
    EXPECT_FALSE(fs::exists(launcher.path("KeloTalk.exe.started")));
}

// A version with blanks is stored as the client carries it, and read normalised next time.
TEST(InstalledVersion, BlanksFromTheClientAreStoredAsTheyAreAndRemovedOnTheNextRun) {
    kelo::test::LauncherTestContext launcher;
    fs::copy_file(KELO_STUB_BLANK_VERSION, launcher.path("KeloTalk.exe"));
    launcher.createDialog();

    EXPECT_EQ(installedVersion(), QStringLiteral("0, 9, 0, 183"));
    EXPECT_EQ(storedVersion(*launcher.context.settingsStore), QStringLiteral("0, 9, 0, 183"));

    reopenStore(launcher);
    EXPECT_EQ(installedVersion(), QStringLiteral("0,9,0,183"));
    EXPECT_EQ(installedVersionLabel(installedVersion()), QStringLiteral("当前版本： 0,9,0,183"));
    EXPECT_EQ(storedVersion(*launcher.context.settingsStore), QStringLiteral("0, 9, 0, 183"));
}

// The applier records the version in the native store; with Kelo.ini in use it is not seen.
TEST(InstalledVersion, WithKeloIniTheNativeStoreIsNotConsulted) {
    const fs::path nativeStore = kelo::platform::installedVersionStorePath();
    kelo::test::writeFile(nativeStore, "[version]\ncurrent_version=\"0,9,0,0190\"\n");
    struct Case {
        const char* keloIni;
        QString expected;
    };
    for (const Case& c : {Case{"[version]\ncurrent_version=\"0,9,0,0182\"\n", "0,9,0,0182"},
                          Case{"[ui]\nlanguage=zh_CN\n", ""}}) {
        SCOPED_TRACE(c.keloIni);
        kelo::test::LauncherTestContext launcher;
        kelo::test::writeFile(launcher.path("Kelo.ini"), c.keloIni);
        reopenStore(launcher);
        ASSERT_EQ(launcher.context.settingsStore->format(), QSettings::IniFormat);
        launcher.createDialog();

        EXPECT_EQ(installedVersion(), c.expected);
    }
    fs::remove(nativeStore);
}

} // namespace
