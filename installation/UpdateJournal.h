#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::platform {
class FileOperations;
} // namespace kelo::platform

namespace kelo::installation {

//! The journal's name in the installation folder; written whole beside it, then renamed over.
inline constexpr char kJournalName[] = "mftapply.journal";

//! The marks of the temporary names beside a target: target + mark + the run's tag.
inline constexpr char kFreshSuffix[] = ".mftapply-new-";
inline constexpr char kAsideSuffix[] = ".mftapply-old-";

//! One file the update changes. Paths are relative to the installation folder.
struct JournalStep {
    enum class Kind { Replace, Add, Remove };

    Kind kind = Kind::Add;
    std::string target; //!< the installed file (also its path in the staging folder)
    std::string fresh;  //!< the new file beside the target until it is renamed over it
    std::string aside;  //!< the old file beside the target once it has made room
};

//! What an update is about to do or has done: enough to undo or finish it after a crash.
struct UpdateJournal {
    //! Prepared: files may be moved, nothing is decided, recovery rolls back.
    //! Committed: every file is in place, recovery records the version and cleans up.
    enum class State { Prepared, Committed };

    State state = State::Prepared;
    std::string version;
    std::vector<JournalStep> steps;

    //! \return the journal as text, ending in a line that shows it is whole.
    std::string text() const;
    //! \return the journal \p text describes, or nothing when it is not a whole journal of
    //! ours: a target that breaks the entry path rule, a temporary name that is not its target's
    //! with a run tag, or a version that is no version string refuses all of it.
    static std::optional<UpdateJournal> parse(std::string_view text);
};

//! Writes \p journal durably as \p installFolder's journal: whole beside it under a name
//! holding \p tag, flushed, renamed over, then the folder flushed. \return true when it is
//! on disk; a failure leaves the journal that was there before.
bool writeJournal(platform::FileOperations& files, const std::string& installFolder,
                  const UpdateJournal& journal, const std::string& tag);

//! \return the name under which writeJournal() writes beside the journal for \p tag.
std::string journalDraftName(const std::string& tag);

} // namespace kelo::installation
