#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::installation {

//! The file list's name in the staging folder and on the server.
inline constexpr char kFileListName[] = "mft_files.txt";

//! Limits of the applier's reading of the update file list.
inline constexpr std::size_t kMaxFileListBytes = 61440; //!< the list must be smaller
inline constexpr std::size_t kMaxEntryLines = 2048;
inline constexpr std::size_t kMaxPathChars = 259; //!< UTF-16 units; also of a whole path
inline constexpr std::size_t kMaxSizeChars = 15;
inline constexpr std::size_t kMaxVersionChars = 15;

//! One entry line, its fields in UTF-8 (update_format::fileListAsUtf8 decodes the list).
struct FileListEntry {
    std::string action;
    std::string path; //!< relative to the installation folder, "/" between folders
    std::string size; //!< as written; the applier never uses it
};

//! The file list as the applier reads it.
struct FileList {
    std::vector<FileListEntry> entries; //!< every entry line before the version line
    std::string version;                //!< the version line from its second character on
};

//! Why a file list (or one path of it) cannot be used.
enum class FileListProblem {
    None,
    TooLarge,       //!< kMaxFileListBytes or more
    ContainsNul,    //!< a NUL byte before the version line
    NoVersionLine,  //!< no line with "#"
    TooManyEntries, //!< more than kMaxEntryLines entry lines
    NotText,        //!< neither UTF-8 nor text of the local code page
    TooFewFields,   //!< an entry line without action and path
    ActionTooLong,  //!< an action of more than one character
    PathTooLong,    //!< a path of more than kMaxPathChars
    SizeTooLong,    //!< a size field of more than kMaxSizeChars
    VersionTooLong, //!< a version text of more than kMaxVersionChars
    UnsafePath,     //!< a path that breaks the entry path rule shared by all readers
};

//! \return a short English description of \p problem.
const char* describe(FileListProblem problem);

//! The outcome of reading a file list: the list when problem is None.
struct FileListReading {
    FileList list;
    FileListProblem problem = FileListProblem::None;

    bool ok() const { return problem == FileListProblem::None; }
};

//! Reads \p bytes (CR LF already turned into LF), decoded by update_format::fileListAsUtf8, by
//! the applier's rules: lines split at LF, empty lines passed over, entry lines up to the first
//! line holding "#", fields split at runs of blanks with only the first three taken. The whole list
//! is checked before anything uses it, so a bad line anywhere rejects all of it.
FileListReading parseFileList(std::string_view bytes);

//! \return \p bytes as a text-mode read gives them: CR LF becomes LF, and at most \p maxBytes
//! of the result are kept.
std::string textModeOf(std::string_view bytes, std::size_t maxBytes);

//! \return the problem the applier has with \p path (UTF-8) as the path field of an entry:
//! PathTooLong beyond kMaxPathChars UTF-16 units, UnsafePath when the shared entry path rule
//! refuses it, otherwise None.
FileListProblem entryPathProblem(std::string_view path);

} // namespace kelo::installation
