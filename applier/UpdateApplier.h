#pragma once

#include "FileList.h"
#include "InstallationNames.h"
#include "StagedUpdateCheck.h"
#include "UpdateTransaction.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelo::platform {
class Clock;
class FileOperations;
class ProcessList;
class UpdateLock;
} // namespace kelo::platform

namespace kelo::applier {

inline constexpr int kApplierExitCode = 1;
//! How long the applier waits for the update lock after the launcher has ended, and how
//! often it tries.
inline constexpr int kUpdateLockWaitMs = 30000;
inline constexpr int kUpdateLockPollMs = 20;

//! What the applier works with; tests replace every part.
struct ApplierEnvironment {
    //! The installation folder with its final separator.
    std::string installFolder;
    const platform::ProcessList& processes;
    const platform::Clock& clock;
    //! Every change to files goes through these.
    platform::FileOperations& files;
    //! Shows one notice (UTF-8 text) and returns when it is dismissed.
    std::function<void(const std::string&)> notice;
    //! Starts a program by its path. \return whether it started.
    std::function<bool(const std::string&)> startProgram;
    //! The PEM public key update lists must be signed with; empty: unsigned updates.
    std::string updatePublicKey = {};
    //! The applier's own path; the launcher is restarted only when it names kApplierExeName.
    std::string executablePath;
};

//! mftapply.exe: waits for the launcher to end, applies the staged update to the installation
//! folder, records the new installed version, starts the launcher again and then removes the
//! old files and the staging folder. Nothing outside the installation folder is ever written or
//! deleted. The files change in one UpdateTransaction, under the update lock, after any update that
//! an earlier run left unfinished has been ended.
class UpdateApplier {
public:
    explicit UpdateApplier(ApplierEnvironment environment);

    //! The whole run, with a notice for every failure. \return the exit code, always 1.
    int run();

    //! \return whether the staged file list exists.
    bool fileListExists() const;
    //! \return the staged file list byte for byte, as much as a text-mode read of the list's
    //! limit takes, or nothing when it cannot be opened or is empty. It is read once: the
    //! signature is checked on these bytes, and the entries applied are parsed from them.
    std::optional<std::string> readFileList() const;
    //! Checks the whole list, then applies every entry but the last one before the version
    //! line, all of them or (on failure) none. \p version receives the list's version.
    //! \return false after a failure, which has been noticed except for the final "not
    //! applied" notice that run() shows.
    bool applyUpdate(std::string& version);
    //! Makes sure the folder of the entry path \p path exists below the installation folder.
    bool ensureTargetFolder(const std::string& path) const;
    //! Creates each missing level of \p relativeFolder (ending in "/") below \p installFolder.
    //! \return whether the whole folder exists afterwards.
    bool createFolderChain(const std::string& installFolder,
                           const std::string& relativeFolder) const;
    //! Records the applied update's version as the installed version and, after a signed
    //! update, the list's sequence number beside it; when the store is missing or cannot be
    //! written, puts the old files back. A sequence number that cannot be recorded leaves the
    //! committed update with its journal for the recovery to finish.
    //! \return whether the version and the sequence number were recorded.
    bool writeInstalledVersion();
    //! Deletes the old files, the staging folder with everything in it and the journal,
    //! silently.
    void removeStagingFolder();
    //! Starts the launcher from the installation folder, but only when the applier runs
    //! under its own name (a renamed applier applies and restarts nothing).
    //! \return whether it started.
    bool restartLauncher() const;

    //! \return the folder of the executable \p executablePath with its final separator, or an
    //! empty text when the path has no folder.
    static std::string installationFolderOf(const std::string& executablePath);

private:
    std::string stagingFolder() const;
    bool pathsFit(const installation::FileList& list) const;
    //! Waits a bounded time for the update lock. \return it, or null after the notice that says
    //! why the update is not applied.
    std::unique_ptr<platform::UpdateLock> takeUpdateLock() const;
    bool planEntry(const std::string& path, bool add);
    std::string stagedUpdateProblem(const std::string& rawList, const installation::FileList& list);
    bool placedFilesAreTheSigned() const;

    ApplierEnvironment env_;
    std::unique_ptr<installation::UpdateTransaction> transaction_;
    installation::StagedUpdateCheck staged_;
};

} // namespace kelo::applier
