#include "ApplierFixture.h"

#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/test/Files.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace kelo::applier::test {
namespace {

using InstalledVersionTest = ApplierFixture;

QString launcherReadsVersion() {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Orvent", "Kelo");
    return store.value("version/current_version").toString();
}

TEST_F(InstalledVersionTest, LauncherSettingsReadBackExactlyTheListsVersion) {
    // A store as the launcher's own settings code leaves it, with other keys around.
    {
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Orvent", "Kelo");
        store.setValue("ui/language", "zh_CN");
        store.setValue("version/current_version", "0,9,0,0182");
        store.sync();
        ASSERT_EQ(store.status(), QSettings::NoError);
    }
    // QSettings keeps a file it has read while the file's size and time stamp stay the
    // same, and the applier's write keeps the size. The launcher reads in a process of its
    // own; here the time stamp is moved back so that this process reads the file again.
    const auto storeFile = std::filesystem::path(platform::installedVersionStorePath());
    std::filesystem::last_write_time(storeFile, std::filesystem::last_write_time(storeFile) -
                                                    std::chrono::hours(1));
    ASSERT_EQ(launcherReadsVersion(), "0,9,0,0182");
    stage("a.txt", "a");
    stageList("+ a.txt 1\n+ x 0\n#0,9,0,0190\n");

    runApplier();

    EXPECT_EQ(notices_, std::vector<std::string>{});
    EXPECT_EQ(launcherReadsVersion(), "0,9,0,0190");
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Orvent", "Kelo");
    EXPECT_EQ(store.value("ui/language").toString(), "zh_CN");
}

} // namespace
} // namespace kelo::applier::test
