#include "UpdateApplier.h"

#include "ApplierMessages.h"
#include "LauncherWatcher.h"

#include "kelo/platform/ExecutablePath.h"
#include "kelo/platform/FileSystem.h"
#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/platform/MultiByteText.h"

#include <utility>

namespace kelo::applier {

namespace {

// Staged files sit beside their target under this suffix until they are renamed over it.
constexpr char kReplacementSuffix[] = ".mftapply-new";

// Length of a path in the unit of the applier's limits; bytes when the locale cannot read it
// (never fewer than its characters).
std::size_t pathLength(const std::string& path) {
    const std::optional<std::wstring> wide = platform::localToWide(path);
    return wide ? platform::utf16Length(*wide) : path.size();
}

} // namespace

UpdateApplier::UpdateApplier(ApplierEnvironment environment) : env_(std::move(environment)) {}

int UpdateApplier::run() {
    if (!launcherHasEnded(env_.processes, env_.clock))
        return kApplierExitCode;
    if (!fileListExists()) {
        env_.notice(kListMissing);
        return kApplierExitCode;
    }
    std::string version;
    if (!applyUpdate(version)) {
        env_.notice(kUpdateNotApplied);
        return kApplierExitCode;
    }
    if (!writeInstalledVersion(version)) {
        env_.notice(kVersionNotWritten);
        return kApplierExitCode;
    }
    removeStagingFolder();
    restartLauncher();
    return kApplierExitCode;
}

std::string UpdateApplier::stagingFolder() const {
    return env_.installFolder + kStagingFolderName;
}

bool UpdateApplier::fileListExists() const {
    return !env_.installFolder.empty() &&
           platform::pathExists(stagingFolder() + "/" + kFileListName);
}

std::optional<std::string> UpdateApplier::readFileList() const {
    std::optional<std::string> text =
        platform::readTextFile(stagingFolder() + "/" + kFileListName, kMaxFileListBytes);
    if (!text || text->empty())
        return std::nullopt;
    return text;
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
    const std::optional<std::string> text = readFileList();
    if (!text) {
        env_.notice(kListUnreadable);
        return false;
    }
    // Every entry is checked before the first one is applied, so a bad line never leaves a
    // half-applied folder behind.
    const FileListReading reading = parseFileList(*text);
    if (!reading.ok() || !pathsFit(reading.list)) {
        env_.notice(kListInvalid);
        return false;
    }
    version = reading.list.version;

    // The last entry line before the version line is neither downloaded nor applied.
    const std::vector<FileListEntry>& entries = reading.list.entries;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        const FileListEntry& entry = entries[i];
        if (!ensureTargetFolder(entry.path)) {
            env_.notice(kFolderNotCreated);
            return false;
        }
        // The launcher has put a new applier in place already.
        if (entry.path == kApplierExeName)
            continue;
        const std::string target = env_.installFolder + entry.path;
        if (entry.action == "+") {
            const std::string source = stagingFolder() + "/" + entry.path;
            if (!platform::fileExists(source))
                continue;
            if (!replaceFile(source, target))
                return false;
        } else if (platform::fileExists(target)) {
            platform::deleteFile(target);
        }
    }
    return true;
}

bool UpdateApplier::replaceFile(const std::string& source, const std::string& target) const {
    // Windows refuses to delete a read-only file, and so the update of it fails. Renaming
    // over such a file would succeed, so the rule is checked here.
    if (platform::isReadOnly(target))
        return false;

    // Copy beside the target and rename over it: a failed copy never leaves the target
    // deleted or half-written.
    const std::string replacement = target + kReplacementSuffix;
    platform::deleteFile(replacement); // a leftover of an interrupted run, never followed
    if (!platform::copyFile(source, replacement)) {
        platform::deleteFile(replacement);
        return false;
    }
    platform::copyPermissions(target, replacement); // keeps an installed program runnable
    if (!platform::renameReplacing(replacement, target)) {
        platform::deleteFile(replacement);
        return false;
    }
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

bool UpdateApplier::writeInstalledVersion(const std::string& version) const {
    return platform::writeInstalledVersion(version);
}

void UpdateApplier::removeStagingFolder() const {
    if (!env_.installFolder.empty())
        platform::deleteTree(stagingFolder());
}

bool UpdateApplier::restartLauncher() const {
    return !env_.installFolder.empty() && env_.startProgram(env_.installFolder + kLauncherExeName);
}

std::string UpdateApplier::installationFolderOf(const std::string& executablePath) {
    const std::size_t separator =
        executablePath.find_last_of(std::string{'/', platform::nativeSeparator()});
    if (separator == std::string::npos)
        return {};
    return executablePath.substr(0, separator + 1);
}

} // namespace kelo::applier
