#include "TransactionRecovery.h"

#include "FileList.h"
#include "InstallationNames.h"
#include "SignedList.h"
#include "UpdateJournal.h"
#include "UpdateTransaction.h"

#include "kelo/platform/FileOperations.h"
#include "kelo/platform/FileSystem.h"
#include "kelo/platform/InstalledVersionStore.h"

#include <cstdio>

#include <optional>

namespace kelo::installation {

namespace {

// Far above any journal of a file list within its limits.
constexpr std::size_t kMaxJournalBytes = 16 * 1024 * 1024;

// The staged list of the update a journal describes, when the key signs it.
std::optional<update_format::SignedListInfo> verifiedStagedList(const std::string& installFolder,
                                                                std::string_view publicKeyPem) {
    const std::string staging = installFolder + kStagingFolderName + "/";
    const std::optional<std::string> list =
        platform::readBinaryFile(staging + kFileListName, update_format::kMaxSignedListBytes);
    const std::optional<std::string> manifest = platform::readBinaryFile(
        staging + update_format::kManifestName, update_format::kMaxManifestBytes + 1);
    if (!list || !manifest)
        return std::nullopt;
    return update_format::checkSignedList(*list, *manifest, publicKeyPem).info;
}

// A committed update's sequence number, as the applier would have recorded it after the
// version: without it an older signed list stays acceptable. The record never goes down.
// \return whether the record is at least the list's number.
bool recordUpdateSequence(platform::FileOperations& files,
                          const update_format::SignedListInfo& list) {
    if (list.sequence <= platform::readUpdateSequence().value_or(0))
        return true;
    if (files.writeUpdateSequence(list.sequence))
        return true;
    std::fprintf(stderr, "mftapply: the update's sequence number could not be recorded\n");
    return false;
}

} // namespace

bool recoverUnfinishedUpdate(platform::FileOperations& files, const std::string& installFolder,
                             std::string_view updatePublicKeyPem) {
    if (installFolder.empty())
        return false;
    // A journal that never got its name was never acted on.
    for (const std::string& draft : platform::findEntries(installFolder, journalDraftName("*")))
        files.deleteFile(installFolder + draft);

    const std::string journalPath = installFolder + kJournalName;
    if (!platform::nameExists(journalPath))
        return true;
    const std::optional<std::string> text = platform::readTextFile(journalPath, kMaxJournalBytes);
    const std::optional<UpdateJournal> journal = text ? UpdateJournal::parse(*text) : std::nullopt;
    if (!journal)
        return false; // written whole or not at all, so this is no journal of ours to act on

    UpdateTransaction transaction(files, installFolder, installFolder + kStagingFolderName + "/",
                                  *journal);
    // With a key only a version that the key's staged list names is recorded; otherwise the
    // files go back to the release the store names.
    std::optional<update_format::SignedListInfo> signedList;
    if (!updatePublicKeyPem.empty() && transaction.committed()) {
        signedList = verifiedStagedList(installFolder, updatePublicKeyPem);
        if (signedList && signedList->version != journal->version)
            signedList.reset();
        // A version recorded already came from a list the applier verified; the clean-up may
        // have removed that list since.
        if (!signedList && platform::readInstalledVersion() != journal->version) {
            std::fprintf(stderr, "mftapply: no staged list signed for %s: the update is undone\n",
                         journal->version.c_str());
            return transaction.rollBack();
        }
    }
    if (transaction.committed() && transaction.recordVersion()) {
        // The journal and the staged list stay until the number is recorded: a later
        // recovery tries again.
        if (signedList && !recordUpdateSequence(files, *signedList))
            return false;
        return transaction.finish();
    }
    return transaction.rollBack();
}

} // namespace kelo::installation
