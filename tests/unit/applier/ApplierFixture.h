#pragma once

#include "ApplierDoubles.h"
#include "UpdateApplier.h"

#include "kelo/platform/FileOperations.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelo::applier::test {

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
    //! The clock the applier uses; tests may put another one here.
    const platform::Clock* applierClock_ = &clock_;
    //! The file operations the applier uses; tests may put a recording or failing one here.
    platform::FileOperations* files_ = &platform::FileOperations::system();
    std::vector<std::string> notices_;
    std::vector<std::string> started_;
    std::string updatePublicKey_; //!< empty: an applier built without a key
    //! The applier's own file name in the installation folder.
    std::string executableName_ = "mftapply.exe";
};

} // namespace kelo::applier::test
