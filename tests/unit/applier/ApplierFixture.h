#pragma once

#include "UpdateApplier.h"

#include "kelo/platform/Clock.h"
#include "kelo/platform/ProcessList.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelo::applier::test {

//! A process list that shows the launcher for its first runningChecks looks.
class ScriptedProcessList : public platform::ProcessList {
public:
    std::vector<std::string> executableNames() const override {
        if (checks_++ < runningChecks)
            return {"bash", "StartKelo.exe"};
        return {"bash"};
    }
    int runningChecks = 0;

private:
    mutable std::atomic<int> checks_{0};
};

//! A clock whose pauses return at once and add up.
class InstantClock : public platform::Clock {
public:
    std::int64_t nowSeconds() const override { return 0; }
    void sleepMs(int milliseconds) const override { pausedMs += milliseconds; }
    mutable std::atomic<int> pausedMs{0};
};

//! An installation folder in a temporary folder, an existing installed-version store, and an
//! applier for that folder whose notices and program starts are recorded.
class ApplierFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path installed(const std::string& relative) const;
    std::filesystem::path staged(const std::string& relative) const;
    void install(const std::string& relative, const std::string& content) const;
    void stage(const std::string& relative, const std::string& content) const;
    void stageList(const std::string& text) const { stage("mft_files.txt", text); }

    //! Runs the whole applier. \return its exit code.
    int runApplier();
    //! \return the files below the installation folder, with their contents.
    std::vector<std::pair<std::string, std::string>> installationContent() const;

    std::unique_ptr<UpdateApplier> applier();

    std::unique_ptr<kelo::test::TempFolder> area_;
    std::filesystem::path installFolder_;
    ScriptedProcessList processes_;
    InstantClock clock_;
    std::vector<std::string> notices_;
    std::vector<std::string> started_;
};

} // namespace kelo::applier::test
