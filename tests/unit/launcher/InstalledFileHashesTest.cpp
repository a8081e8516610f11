#include "InstalledFileHashes.h"

#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

QString qpath(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Skipped, missing and non-regular paths give an empty text, in their places.
TEST(InstalledFileHashesTest, HashesEachFileInItsPlace) {
    kelo::test::TempFolder folder("kelo-hashes");
    kelo::test::writeFile(folder.path() / "abc.dll", "abc");
    kelo::test::writeFile(folder.path() / "empty.dat", "");
    fs::create_directory(folder.path() / "folder");

    InstalledFileHashes hashes;
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&hashes, &InstalledFileHashes::finished, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    hashes.start({qpath(folder.path() / "abc.dll"), QString(), qpath(folder.path() / "missing"),
                  qpath(folder.path() / "folder"), qpath(folder.path() / "empty.dat")});
    loop.exec();

    ASSERT_TRUE(finished);
    EXPECT_EQ(hashes.sha256Hex(),
              (std::vector<std::string>{
                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "", "", "",
                  "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}));
}

// A file far too large to hash in the test's time: the event loop serves a timer while it is
// hashed, and closing (the object going) stops the hashing with no result delivered.
TEST(InstalledFileHashesTest, TheEventLoopRunsWhileAHugeFileIsHashedAndClosingStopsIt) {
    kelo::test::TempFolder folder("kelo-hashes");
    const fs::path huge = folder.path() / "huge.pak";
    {
        QFile file(qpath(huge));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(64) << 30)); // sparse: no disk space taken
    }

    auto hashes = std::make_unique<InstalledFileHashes>();
    int finished = 0;
    QObject::connect(hashes.get(), &InstalledFileHashes::finished, [&] { ++finished; });
    hashes->start({qpath(huge)});
    bool servedWhileHashing = false;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        servedWhileHashing = finished == 0;
        hashes.reset();
        loop.quit();
    });
    loop.exec();
    QCoreApplication::processEvents();

    EXPECT_TRUE(servedWhileHashing);
    EXPECT_EQ(finished, 0);
}

} // namespace
