#pragma once

#include <string>

namespace kelo::platform {
class FileOperations;
} // namespace kelo::platform

//! Puts the new update applier that a download staged in place of the installed one. The
//! applier cannot replace itself, so the launcher does it when the user confirms the update.
//! The old applier stays aside until the new one has started: a new one that cannot start,
//! or a launcher killed in between, never leaves the installation without an applier.
class ApplierSwap {
public:
    //! The old applier's name, in the installation folder, while the new one starts.
    static constexpr char kAsideName[] = "mftapply.exe.mftapply-old";

    //! \p installFolder ends with "/"; the staged applier lies in its staging folder.
    ApplierSwap(kelo::platform::FileOperations& files, std::string installFolder);

    //! Makes the staged applier runnable, flushes it, moves the installed one aside and the
    //! new one into its place, and flushes the folder's names. \return false, with the old
    //! applier in place and the new one staged again, when any step fails.
    bool putNewInPlace();
    //! After the new applier failed to start: it goes back to the staging folder and the old
    //! one back into place. With no old applier the new one stays.
    void putOldBack();
    //! Deletes the old applier once the new one has started.
    void dropOld();
    //! At the launcher's start, under the update lock: an old applier that a killed launcher
    //! left aside goes back into place when no applier is there, else it is deleted.
    void endLeftBehind();

private:
    kelo::platform::FileOperations& files_;
    const std::string installFolder_;
    const std::string installed_;
    const std::string staged_;
    const std::string aside_;
    bool oldIsAside_ = false;
};
