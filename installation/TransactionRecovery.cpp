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

namespace kelo::applier {

namespace {

// Far above any journal of a file list within its limits.
constexpr std::size_t kMaxJournalBytes = 16 * 1024 * 1024;

// A committed update's sequence number, as the applier would have recorded it after the
// version: without it an older signed list stays acceptable. Only a list that the key signs for
// the journal's version counts, and the record never goes down.
void recordUpdateSequence(const std::string& installFolder, const UpdateJournal& journal,
                          std::string_view publicKeyPem) {
    if (publicKeyPem.empty())
        return;
    const std::optional<std::string> list =
        platform::readBinaryFile(installFolder + kStagingFolderName + "/" + kFileListName,
                                 update_format::kMaxSignedListBytes);
    if (!list)
        return;
    const update_format::SignedListCheck verified =
        update_format::checkSignedList(*list, publicKeyPem);
    if (!verified.info || verified.info->version != journal.version ||
        verified.info->sequence <= platform::readUpdateSequence().value_or(0))
        return;
    if (!platform::writeUpdateSequence(verified.info->sequence))
        std::fprintf(stderr, "mftapply: the update's sequence number could not be recorded\n");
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
    if (transaction.committed() && transaction.recordVersion()) {
        recordUpdateSequence(installFolder, *journal, updatePublicKeyPem);
        return transaction.finish();
    }
    return transaction.rollBack();
}

} // namespace kelo::applier
