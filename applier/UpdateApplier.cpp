#include "UpdateApplier.h"

#include "ApplierMessages.h"
#include "LauncherWatcher.h"
#include "TransactionRecovery.h"
#include "Utf8Text.h"

#include "kelo/platform/Clock.h"
#include "kelo/platform/ExecutablePath.h"
#include "kelo/platform/FileOperations.h"
#include "kelo/platform/FileSystem.h"
#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/platform/RunningMark.h"
#include "kelo/platform/UpdateLock.h"

#include <cstdio>
#include <map>
#include <utility>

namespace kelo::applier {

using installation::FileList;
using installation::FileListEntry;
using installation::FileListReading;
using installation::JournalStep;
using installation::kApplierExeName;
using installation::kFileListName;
using installation::kMaxFileListBytes;
using installation::kMaxPathChars;
using installation::kStagingFolderName;
using installation::parseFileList;
using installation::recoverUnfinishedUpdate;
using installation::textModeOf;
using installation::UpdateTransaction;

namespace {

// Length of a path in the unit of the applier's limits; bytes when it is not UTF-8 (never
// fewer than its characters).
std::size_t pathLength(const std::string& path) {
    return update_format::utf16UnitsOfUtf8(path).value_or(path.size());
}

} // namespace

UpdateApplier::UpdateApplier(ApplierEnvironment environment) : env_(std::move(environment)) {}

int UpdateApplier::run() {
    // A launcher started from now on ends at once, leaving the client to the launcher this
    // run starts when the new files are in place.
    std::unique_ptr<platform::RunningMark> applying =
        platform::UpdateLock::markApplying(env_.installFolder);
    if (!launcherHasEnded(env_.processes, env_.clock))
        return kApplierExitCode;
    // Another launcher may have started a download of its own meanwhile. An update that
    // cannot run is never dropped without a word: the user would wait for it.
    const std::unique_ptr<platform::UpdateLock> lock = takeUpdateLock();
    if (!lock)
        return kApplierExitCode;
    if (!recoverUnfinishedUpdate(env_.files, env_.installFolder, env_.updatePublicKey)) {
        env_.notice(kUpdateNotApplied);
        return kApplierExitCode;
    }
    if (!fileListExists()) {
        env_.notice(kListMissing);
        return kApplierExitCode;
    }
    std::string version;
    if (!applyUpdate(version)) {
        env_.notice(kUpdateNotApplied);
        return kApplierExitCode;
    }
    if (!writeInstalledVersion()) {
        env_.notice(kVersionNotWritten);
        return kApplierExitCode;
    }
    // The new release is in place and recorded: the user need not wait for the old files to
    // be deleted, which costs more than the whole update on some disks. The lock stays held
    // until then, so the restarted launcher leaves the clean-up to this run.
    applying.reset();
    restartLauncher();
    removeStagingFolder();
    return kApplierExitCode;
}

std::unique_ptr<platform::UpdateLock> UpdateApplier::takeUpdateLock() const {
    for (int waited = 0;; waited += kUpdateLockPollMs) {
        platform::UpdateLockAttempt attempt = platform::UpdateLock::tryAcquire(env_.installFolder);
        if (attempt.lock)
            return std::move(attempt.lock);
        if (attempt.refusal == platform::UpdateLockRefusal::FolderOpenToOthers) {
            env_.notice(folderOpenToOthersNotice(
                env_.installFolder.substr(0, env_.installFolder.size() - 1)));
            return nullptr;
        }
        if (!attempt.busy()) {
            std::fprintf(stderr,
                         "mftapply: the update lock %s%s is no private file of this user's "
                         "and cannot be made one\n",
                         env_.installFolder.c_str(), platform::UpdateLock::fileName());
            env_.notice(kUpdateNotApplied);
            return nullptr;
        }
        if (waited >= kUpdateLockWaitMs) {
            std::fprintf(stderr, "mftapply: the update lock stayed taken for %d s\n",
                         kUpdateLockWaitMs / 1000);
            env_.notice(kUpdateNotApplied);
            return nullptr;
        }
        env_.clock.sleepMs(kUpdateLockPollMs);
    }
}

std::string UpdateApplier::stagingFolder() const {
    return env_.installFolder + kStagingFolderName;
}

bool UpdateApplier::fileListExists() const {
    return !env_.installFolder.empty() &&
           platform::pathExists(stagingFolder() + "/" + kFileListName);
}

std::optional<std::string> UpdateApplier::readFileList() const {
    // A text-mode read of the limit may take twice as many bytes: CR LF counts as one.
    std::optional<std::string> bytes =
        platform::readBinaryFile(stagingFolder() + "/" + kFileListName, 2 * kMaxFileListBytes);
    if (!bytes || bytes->empty())
        return std::nullopt;
    return bytes;
}

bool UpdateApplier::pathsFit(const FileList& list) const {
    const std::size_t sourceBase = pathLength(stagingFolder() + "/");
    for (const FileListEntry& entry : list.entries) {
        if (sourceBase + pathLength(entry.path) > kMaxPathChars)
            return false;
    }
    return true;
}

bool UpdateApplier::applyUpdate(std::string& version) {
    const std::optional<std::string> raw = readFileList();
    if (!raw) {
        env_.notice(kListUnreadable);
        return false;
    }
    // Every entry is checked before the first one is applied, so a bad line never leaves a
    // half-applied folder behind.
    const FileListReading reading = parseFileList(textModeOf(*raw, kMaxFileListBytes));
    if (!reading.ok() || !pathsFit(reading.list)) {
        env_.notice(kListInvalid);
        return false;
    }
    if (const std::string problem = stagedUpdateProblem(*raw, reading.list); !problem.empty()) {
        std::fprintf(stderr, "mftapply: refused: %s\n", problem.c_str());
        env_.notice(kListInvalid);
        return false;
    }
    version = reading.list.version;

    transaction_ = std::make_unique<UpdateTransaction>(
        env_.files, env_.installFolder, stagingFolder() + "/", platform::uniqueRunTag());
    transaction_->setVersion(version);

    // The last entry line before the version line is neither downloaded nor applied. A path
    // listed twice ends as its last entry says.
    const std::vector<FileListEntry>& entries = reading.list.entries;
    std::map<std::string, bool> adds;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        const FileListEntry& entry = entries[i];
        if (!ensureTargetFolder(entry.path)) {
            env_.notice(kFolderNotCreated);
            return false;
        }
        // The launcher has put a new applier in place already.
        if (entry.path != kApplierExeName)
            adds[entry.path] = entry.action == "+";
    }
    for (const auto& [path, add] : adds) {
        if (!planEntry(path, add))
            return false;
    }
    if (transaction_->prepare() && placedFilesAreTheSigned() && transaction_->commit())
        return true;
    transaction_->rollBack();
    return false;
}

std::string UpdateApplier::stagedUpdateProblem(const std::string& rawList, const FileList& list) {
    return staged_.check(rawList, list, stagingFolder() + "/",
                         {env_.updatePublicKey, platform::readInstalledVersion().value_or(""),
                          platform::readUpdateSequence().value_or(0), env_.clock.nowSeconds()});
}

bool UpdateApplier::placedFilesAreTheSigned() const {
    // Hashed again where the files now lie, in the installation folder beside their targets:
    // whatever changed a staged file after its check, in place or by another file, is found.
    for (const JournalStep& step : transaction_->journal().steps) {
        if (step.kind != JournalStep::Kind::Remove &&
            !staged_.holdsTheSignedBytes(step.target, env_.installFolder + step.fresh)) {
            std::fprintf(stderr, "mftapply: refused: the staged file %s changed after its check\n",
                         step.target.c_str());
            return false;
        }
    }
    return true;
}

bool UpdateApplier::planEntry(const std::string& path, bool add) {
    const std::string target = env_.installFolder + path;
    if (!add) {
        // Windows refuses to delete a read-only file; that file stays.
        if (platform::fileExists(target) && !platform::isReadOnly(target))
            transaction_->remove(path);
        return true;
    }
    // A staged file that is missing would leave the old one under the new version's name.
    if (!platform::fileExists(stagingFolder() + "/" + path))
        return false;
    if (!platform::nameExists(target)) {
        transaction_->add(path);
        return true;
    }
    // Windows refuses to delete a read-only file, and so the update of it fails; renaming
    // over it would succeed, so the rule is checked here. A folder is never replaced.
    if (!platform::fileExists(target) || platform::isReadOnly(target))
        return false;
    transaction_->replace(path);
    return true;
}

bool UpdateApplier::ensureTargetFolder(const std::string& path) const {
    const std::size_t lastSlash = path.rfind('/');
    if (lastSlash == std::string::npos)
        return true;
    return createFolderChain(env_.installFolder, path.substr(0, lastSlash + 1));
}

bool UpdateApplier::createFolderChain(const std::string& installFolder,
                                      const std::string& relativeFolder) const {
    const std::string whole = installFolder + relativeFolder.substr(0, relativeFolder.size() - 1);
    if (platform::folderExists(whole))
        return true;
    // A level that exists already fails to be created; that is no error.
    for (std::size_t slash = relativeFolder.find('/'); slash != std::string::npos;
         slash = relativeFolder.find('/', slash + 1))
        platform::createFolder(installFolder + relativeFolder.substr(0, slash + 1));
    return platform::folderExists(whole);
}

bool UpdateApplier::writeInstalledVersion() {
    if (!transaction_)
        return false;
    // A store that disagrees with the files would make the launcher trust a version that is
    // not installed, so the files follow the store.
    if (!transaction_->recordVersion()) {
        transaction_->rollBack();
        return false;
    }
    // After the version: a sequence recorded without it would refuse the very list that the
    // launcher then offers again. Without the record an older signed list would pass as new,
    // so the update is not finished: its journal and staged list stay, and the next recovery
    // records the number before it cleans up.
    if (staged_.signedList() && !env_.files.writeUpdateSequence(staged_.signedList()->sequence)) {
        std::fprintf(stderr, "mftapply: the update's sequence number could not be recorded; "
                             "the next start finishes the update\n");
        return false;
    }
    return true;
}

void UpdateApplier::removeStagingFolder() {
    // Whatever is left over stays for the next recovery, which the restarted launcher runs.
    if (transaction_)
        transaction_->finish();
}

bool UpdateApplier::restartLauncher() const {
    if (env_.installFolder.empty() ||
        env_.executablePath.find(kApplierExeName) == std::string::npos)
        return false;
    return env_.startProgram(env_.installFolder + kLauncherExeName);
}

std::string UpdateApplier::installationFolderOf(const std::string& executablePath) {
    const std::size_t separator =
        executablePath.find_last_of(std::string{'/', platform::nativeSeparator()});
    if (separator == std::string::npos)
        return {};
    return executablePath.substr(0, separator + 1);
}

} // namespace kelo::applier
