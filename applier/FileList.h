#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::applier {

//! The file list's name in the staging folder and on the server.
inline constexpr char kFileListName[] = "mft_files.txt";

//! Limits of the applier's reading of the update file list.
inline constexpr std::size_t kMaxFileListBytes = 61440; //!< the list must be smaller
inline constexpr std::size_t kMaxEntryLines = 2048;
inline constexpr std::size_t kMaxPathChars = 259; //!< UTF-16 units; also of a whole path
inline constexpr std::size_t kMaxSizeChars = 15;
inline constexpr std::size_t kMaxVersionChars = 15;

//! One entry line, its fields in the locale's encoding.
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
    NotLocalText,   //!< not valid text in the locale's encoding
    TooFewFields,   //!< an entry line without action and path
    ActionTooLong,  //!< an action of more than one character
    PathTooLong,    //!< a path of more than kMaxPathChars
    SizeTooLong,    //!< a size field of more than kMaxSizeChars
    VersionTooLong, //!< a version text of more than kMaxVersionChars
    UnsafePath,     //!< a path that could leave the installation folder
    BadCharacter,   //!< a path with a blank, "#" or a control character
};

//! \return a short English description of \p problem.
const char* describe(FileListProblem problem);

//! The outcome of reading a file list: the list when problem is None.
struct FileListReading {
    FileList list;
    FileListProblem problem = FileListProblem::None;

    bool ok() const { return problem == FileListProblem::None; }
};

//! Reads \p text (CR LF already turned into LF) by the applier's rules: lines split at LF,
//! empty lines passed over, entry lines up to the first line holding "#", fields split at
//! runs of blanks with only the first three taken. The whole list is checked before anything
//! uses it, so a bad line anywhere rejects all of it.
FileListReading parseFileList(std::string_view text);

//! \return the problem the applier has with \p path as the path field of an entry, or None.
FileListProblem entryPathProblem(std::wstring_view path);

} // namespace kelo::applier
