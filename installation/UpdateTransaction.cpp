#include "UpdateTransaction.h"

#include "kelo/platform/FileOperations.h"
#include "kelo/platform/InstalledVersionStore.h"

#include <utility>

namespace kelo::installation {

namespace {

using platform::nameExists;

} // namespace

UpdateTransaction::UpdateTransaction(platform::FileOperations& files, std::string installFolder,
                                     std::string stagingFolder, std::string tag)
    : files_(files), installFolder_(std::move(installFolder)),
      stagingFolder_(std::move(stagingFolder)), tag_(std::move(tag)) {}

UpdateTransaction::UpdateTransaction(platform::FileOperations& files, std::string installFolder,
                                     std::string stagingFolder, UpdateJournal journal)
    : files_(files), installFolder_(std::move(installFolder)),
      stagingFolder_(std::move(stagingFolder)), tag_(platform::uniqueRunTag()),
      journal_(std::move(journal)) {}

void UpdateTransaction::plan(JournalStep::Kind kind, const std::string& target) {
    JournalStep step{kind, target, {}, {}};
    if (kind != JournalStep::Kind::Remove)
        step.fresh = target + kFreshSuffix + tag_;
    if (kind != JournalStep::Kind::Add)
        step.aside = target + kAsideSuffix + tag_;
    journal_.steps.push_back(std::move(step));
}

void UpdateTransaction::replace(const std::string& target) {
    plan(JournalStep::Kind::Replace, target);
}

void UpdateTransaction::add(const std::string& target) {
    plan(JournalStep::Kind::Add, target);
}

void UpdateTransaction::remove(const std::string& target) {
    plan(JournalStep::Kind::Remove, target);
}

bool UpdateTransaction::giveRights(const JournalStep& step) {
    const std::string fresh = installed(step.fresh);
    // A replaced program stays runnable; a new one comes as a download, without the right.
    if (step.kind == JournalStep::Kind::Replace)
        return files_.copyPermissions(installed(step.target), fresh);
    return !platform::startsLikeProgram(fresh) || files_.allowRunning(fresh);
}

bool UpdateTransaction::flushAll() {
    // Staging and installation share one file system: one flush of it makes every new file's
    // content and every renamed name durable, where a flush per file costs a disk round trip
    // each.
    return files_.flushFileSystem(installFolder_);
}

bool UpdateTransaction::prepare() {
    journal_.state = UpdateJournal::State::Prepared;
    if (!writeJournal(files_, installFolder_, journal_, tag_))
        return false;
    for (const JournalStep& step : journal_.steps) {
        if (step.kind == JournalStep::Kind::Remove)
            continue;
        if (!files_.rename(staged(step.target), installed(step.fresh)) || !giveRights(step))
            return false;
    }
    return flushAll();
}

bool UpdateTransaction::commit() {
    for (const JournalStep& step : journal_.steps) {
        const std::string target = installed(step.target);
        if (step.kind != JournalStep::Kind::Add && !files_.rename(target, installed(step.aside)))
            return false;
        if (step.kind != JournalStep::Kind::Remove && !files_.rename(installed(step.fresh), target))
            return false;
    }
    if (!flushAll())
        return false;
    journal_.state = UpdateJournal::State::Committed;
    return writeJournal(files_, installFolder_, journal_, tag_);
}

bool UpdateTransaction::recordVersion() {
    if (platform::readInstalledVersion() == journal_.version)
        return true;
    return files_.writeInstalledVersion(journal_.version);
}

bool UpdateTransaction::finish() {
    bool clean = true;
    for (const JournalStep& step : journal_.steps) {
        if (!step.aside.empty() && nameExists(installed(step.aside)))
            clean = files_.deleteFile(installed(step.aside)) && clean;
    }
    if (nameExists(stagingFolder_))
        clean = files_.deleteTree(stagingFolder_) && clean;
    // The journal goes last: until then a recovery can still finish the rest.
    const std::string journal = installed(kJournalName);
    if (clean && nameExists(journal))
        clean = files_.deleteFile(journal);
    return clean;
}

bool UpdateTransaction::moveBack(const JournalStep& step) {
    const std::string target = installed(step.target);
    const std::string fresh = step.fresh.empty() ? std::string() : installed(step.fresh);
    const std::string aside = step.aside.empty() ? std::string() : installed(step.aside);
    switch (step.kind) {
    case JournalStep::Kind::Replace:
        // The new file stands in place while the old one waits aside.
        if (!nameExists(fresh) && nameExists(aside) && nameExists(target) &&
            !files_.rename(target, fresh))
            return false;
        if (nameExists(aside) && !files_.rename(aside, target))
            return false;
        break;
    case JournalStep::Kind::Add:
        // The new file stands in place and is neither beside it nor staged.
        if (!nameExists(fresh) && !nameExists(staged(step.target)) && nameExists(target) &&
            !files_.rename(target, fresh))
            return false;
        break;
    case JournalStep::Kind::Remove:
        return !nameExists(aside) || files_.rename(aside, target);
    }
    return !nameExists(fresh) || files_.rename(fresh, staged(step.target));
}

bool UpdateTransaction::rollBack() {
    // A journal that may say "committed" must stop saying so before the first file moves
    // back, or a crash in between would let the recovery finish a half-undone update.
    if (committed()) {
        journal_.state = UpdateJournal::State::Prepared;
        if (!writeJournal(files_, installFolder_, journal_, tag_)) {
            journal_.state = UpdateJournal::State::Committed;
            return false;
        }
    }
    for (auto step = journal_.steps.rbegin(); step != journal_.steps.rend(); ++step) {
        if (!moveBack(*step))
            return false;
    }
    if (!flushAll())
        return false;
    const std::string journal = installed(kJournalName);
    return !nameExists(journal) || files_.deleteFile(journal);
}

} // namespace kelo::installation
