#include "TransactionRecovery.h"

#include "UpdateApplier.h"
#include "UpdateJournal.h"
#include "UpdateTransaction.h"

#include "kelo/platform/FileOperations.h"
#include "kelo/platform/FileSystem.h"

#include <optional>

namespace kelo::applier {

namespace {

// Far above any journal of a file list within its limits.
constexpr std::size_t kMaxJournalBytes = 16 * 1024 * 1024;

} // namespace

bool recoverUnfinishedUpdate(platform::FileOperations& files, const std::string& installFolder) {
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
    if (transaction.committed() && transaction.recordVersion())
        return transaction.finish();
    return transaction.rollBack();
}

} // namespace kelo::applier
