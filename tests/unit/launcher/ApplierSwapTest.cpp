#include "ApplierSwap.h"

#include "RecordingFileOperations.h"

#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelo::test::readFile;
using kelo::test::writeFile;

namespace {

// An installation with its applier and a new one staged, as a download leaves it.
class ApplierSwapTest : public testing::Test {
protected:
    ApplierSwapTest() {
        writeFile(installed(), "old applier");
        fs::permissions(installed(), fs::perms(0755));
        writeFile(staged(), "new applier");
        fs::permissions(staged(), fs::perms(0644));
    }

    std::string folder() const { return installation.path().string() + "/"; }
    fs::path installed() const { return installation.path() / "mftapply.exe"; }
    fs::path staged() const { return installation.path() / "mftapply/mftapply.exe"; }
    fs::path aside() const { return installation.path() / ApplierSwap::kAsideName; }

    static std::optional<std::string> contentOf(const fs::path& path) {
        return fs::exists(path) ? std::optional(readFile(path)) : std::nullopt;
    }

    // What the installed, staged and aside names hold.
    std::vector<std::optional<std::string>> state() const {
        return {contentOf(installed()), contentOf(staged()), contentOf(aside())};
    }

    kelo::test::TempFolder installation{"kelo-applier-swap"};
    kelo::applier::test::RecordingFileOperations files{folder()};
    ApplierSwap swap{files, folder()};
};

const std::vector<std::optional<std::string>> kBefore = {"old applier", "new applier",
                                                         std::nullopt};

// The new applier's bytes and its right to run reach the disk before its name; the old one
// stays aside until the new one has started.
TEST_F(ApplierSwapTest, PutsTheNewOneInPlaceFlushedAndRunnableWithTheOldAsideUntilDropped) {
    ASSERT_TRUE(swap.putNewInPlace());
    EXPECT_EQ(files.operations,
              (std::vector<std::string>{
                  "allowRunning mftapply/mftapply.exe", "flushFile mftapply/mftapply.exe",
                  "rename mftapply.exe > mftapply.exe.mftapply-old",
                  "rename mftapply/mftapply.exe > mftapply.exe", "flushFolder "}));
    EXPECT_EQ(state(), (std::vector<std::optional<std::string>>{"new applier", std::nullopt,
                                                                "old applier"}));
    EXPECT_EQ(fs::status(installed()).permissions(), fs::perms(0755));

    swap.dropOld();
    EXPECT_FALSE(fs::exists(aside()));
    EXPECT_EQ(readFile(installed()), "new applier");
}

// Any step that fails leaves the old applier in place and the new one staged, nothing aside.
TEST_F(ApplierSwapTest, AFailingStepLeavesTheOldInPlaceAndTheNewStaged) {
    for (int step = 1; step <= 5; ++step) {
        files.operations.clear();
        files.failAt = step;
        EXPECT_FALSE(swap.putNewInPlace()) << step;
        EXPECT_EQ(state(), kBefore) << "failing step " << step;
    }
}

// The new applier did not start: the user can still run the old one, and it is back on the
// disk before anything else happens, so a power cut cannot leave the failing one in place.
TEST_F(ApplierSwapTest, AFailedStartPutsTheOldOneBack) {
    ASSERT_TRUE(swap.putNewInPlace());
    files.operations.clear();
    swap.putOldBack();
    EXPECT_EQ(state(), kBefore);
    EXPECT_EQ(files.operations,
              (std::vector<std::string>{"rename mftapply.exe > mftapply/mftapply.exe",
                                        "rename mftapply.exe.mftapply-old > mftapply.exe",
                                        "flushFolder "}));
}

// Without an installed applier there is nothing to keep aside or put back.
TEST_F(ApplierSwapTest, WithoutAnOldOneTheNewOneStays) {
    fs::remove(installed());
    ASSERT_TRUE(swap.putNewInPlace());
    swap.putOldBack();
    EXPECT_EQ(state(),
              (std::vector<std::optional<std::string>>{"new applier", std::nullopt, std::nullopt}));
}

// A launcher killed while it swapped: killed between the two renames, there is no applier
// in place and the old one goes back; killed after them, the new one stays.
TEST_F(ApplierSwapTest, WhatAKilledLauncherLeftAsideIsEndedAtTheNextStart) {
    fs::rename(installed(), aside());
    swap.endLeftBehind();
    EXPECT_EQ(state(), kBefore);

    fs::rename(installed(), aside());
    fs::rename(staged(), installed());
    swap.endLeftBehind();
    EXPECT_EQ(state(),
              (std::vector<std::optional<std::string>>{"new applier", std::nullopt, std::nullopt}));

    swap.endLeftBehind();
    EXPECT_EQ(readFile(installed()), "new applier");
}

} // namespace
