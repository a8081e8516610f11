#pragma once

#include "UpdateJournal.h"

#include <string>

namespace kelo::platform {
class FileOperations;
} // namespace kelo::platform

namespace kelo::installation {

//! Applies the staged files of one update so that the installation ends all-old or all-new,
//! whenever the run fails or is killed. Every step is recorded in the journal before it is
//! made, and every step of rolling back or finishing may run twice.
//!
//! prepare(): journal, then each staged file renamed beside its target and given its rights,
//! then all of it flushed. commit(): each old file renamed aside, each new one into place,
//! all of it flushed, journal marked committed. recordVersion(), then finish() removes what is left
//! over.
class UpdateTransaction {
public:
    //! A transaction on \p installFolder (with its final separator) whose staged files lie in
    //! \p stagingFolder (likewise), its temporary names marked with \p tag.
    UpdateTransaction(platform::FileOperations& files, std::string installFolder,
                      std::string stagingFolder, std::string tag);
    //! Takes up the transaction \p journal describes, as a recovery after a crash.
    UpdateTransaction(platform::FileOperations& files, std::string installFolder,
                      std::string stagingFolder, UpdateJournal journal);

    //! Plans replacing the installed file \p target with its staged file.
    void replace(const std::string& target);
    //! Plans adding the staged file \p target, which is not installed yet.
    void add(const std::string& target);
    //! Plans removing the installed file \p target.
    void remove(const std::string& target);
    //! Sets the version that recordVersion() writes.
    void setVersion(const std::string& version) { journal_.version = version; }

    //! \return true once every new file lies durably beside its target.
    bool prepare();
    //! \return true once every file is in place and the journal says so.
    bool commit();
    //! \return true once the store names the update's version (it may have done so already).
    bool recordVersion();
    //! Deletes the old files, the staging folder and the journal. \return true when nothing
    //! of the update is left over; otherwise the journal stays for the next recovery.
    bool finish();
    //! Puts every old file back and every staged file back into the staging folder, then
    //! deletes the journal. \return true when the installation is all-old again.
    bool rollBack();

    //! \return the planned steps and the temporary names of their files.
    const UpdateJournal& journal() const { return journal_; }
    //! \return whether the journal says the files are all in place.
    bool committed() const { return journal_.state == UpdateJournal::State::Committed; }

private:
    std::string installed(const std::string& relative) const { return installFolder_ + relative; }
    std::string staged(const std::string& relative) const { return stagingFolder_ + relative; }
    void plan(JournalStep::Kind kind, const std::string& target);
    bool giveRights(const JournalStep& step);
    bool flushAll();
    bool moveBack(const JournalStep& step);

    platform::FileOperations& files_;
    std::string installFolder_;
    std::string stagingFolder_;
    std::string tag_;
    UpdateJournal journal_;
};

} // namespace kelo::installation
