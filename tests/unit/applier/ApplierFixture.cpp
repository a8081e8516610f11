/*
 * Gives each test an installation folder with its "mftapply" staging subfolder inside a fresh
 * temporary folder, and an installed-version store already holding 0,9,0,0182. applier() builds an
 * UpdateApplier from the fixture's fields at the moment of the call, so a test changes the process
 * list, clock, file operations, key or executable name first. Notices and started programs land in
 * notices_ and started_; installationContent() gives a sorted snapshot of the folder for
 * comparisons.
 */
#include "ApplierFixture.h"

#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/platform/UpdateLock.h"
#include "kelo/test/Files.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace kelo::applier::test {

void ApplierFixture::SetUp() {
    area_ = std::make_unique<kelo::test::TempFolder>("kelo-applier");
    installFolder_ = area_->path() / "Kelo Install";
    fs::create_directories(installFolder_ / "mftapply");
    // The launcher has run here before, so the store exists.
    const fs::path store = platform::installedVersionStorePath();
    // An empty path means the store's location could not be found; the assertion ends SetUp there.
    ASSERT_FALSE(store.empty());
    fs::create_directories(store.parent_path());
    kelo::test::writeFile(store, "[version]\ncurrent_version=\"0,9,0,0182\"\n");
}

void ApplierFixture::TearDown() {
    std::error_code ec;
    // The store is removed by its path; the error_code form keeps an already missing file from
    // throwing.
    fs::remove(platform::installedVersionStorePath(), ec);
}

fs::path ApplierFixture::installed(const std::string& relative) const {
    return installFolder_ / relative;
}

fs::path ApplierFixture::staged(const std::string& relative) const {
    return installFolder_ / "mftapply" / relative;
}

void ApplierFixture::install(const std::string& relative, const std::string& content) const {
    kelo::test::writeFile(installed(relative), content);
}

void ApplierFixture::stage(const std::string& relative, const std::string& content) const {
    kelo::test::writeFile(staged(relative), content);
}

std::unique_ptr<UpdateApplier> ApplierFixture::applier() {
    // The folder is passed with a trailing slash, and the callbacks capture this, so the applier
    // must not outlive the fixture.
    return std::make_unique<UpdateApplier>(ApplierEnvironment{
        installFolder_.string() + "/",
        processes_,
        *applierClock_,
        *files_,
        [this](const std::string& text) { notices_.push_back(text); },
        [this](const std::string& path) {
            started_.push_back(path);
            // Every start is recorded and reported as successful.
            return true;
        },
        updatePublicKey_,
        (installFolder_ / executableName_).string(),
    });
}

int ApplierFixture::runApplier() {
    // A new applier each time, so fields changed before the call take effect.
    return applier()->run();
}

std::vector<std::pair<std::string, std::string>> ApplierFixture::installationContent() const {
    std::vector<std::pair<std::string, std::string>> content;
    for (const auto& entry : fs::recursive_directory_iterator(installFolder_)) {
        // The update lock's file belongs to the folder, not to a release.
        if (entry.is_regular_file() && entry.path().filename() != platform::UpdateLock::fileName())
            content.emplace_back(fs::relative(entry.path(), installFolder_).generic_string(),
                                 kelo::test::readFile(entry.path()));
    }
    // Sorted by path, so results do not depend on the directory iteration order.
    std::sort(content.begin(), content.end());
    return content;
}

} // namespace kelo::applier::test
