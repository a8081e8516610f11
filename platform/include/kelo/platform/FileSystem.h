#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kelo::platform {

//! \return true when \p path names an existing file or folder.
bool pathExists(const std::string& path);

//! \return true when \p path names an existing regular file.
bool fileExists(const std::string& path);

//! \return true when \p path itself (not a file a link points to) is a regular file that
//! belongs to the caller. On POSIX: owned by the effective user.
bool isOwnRegularFile(const std::string& path);

//! A file opened for reading, with the length it had when it was opened.
struct OpenedFile {
    std::FILE* stream = nullptr; //!< the caller closes it
    std::uint64_t length = 0;
};

//! Opens \p path for reading when it is a regular file that belongs to the caller; a link
//! in its last place is not followed and a FIFO never blocks the call. The checks and the
//! length are taken from the opened file itself. \return the opened file, or nothing.
std::optional<OpenedFile> openOwnRegularFile(const std::string& path);

//! \return true when \p path names an existing folder.
bool folderExists(const std::string& path);

//! \return true when the file \p path exists, is no folder, and the caller may read it.
bool isReadable(const std::string& path);

//! \return true when \p path names an existing file or folder marked read-only, which
//! refuses to be deleted or replaced whatever the caller's rights. On POSIX: the path has
//! no write permission for anyone.
bool isReadOnly(const std::string& path);

//! Gives the file \p to the permissions of the regular file \p from (on POSIX its mode
//! bits), so that a replacement keeps what the installed file allowed, running it included.
//! \return true when \p to has them; false, changing nothing, when \p from is no regular
//! file or \p to cannot be changed.
bool copyPermissions(const std::string& from, const std::string& to);

//! Creates one folder (its parent must exist). \return true when it was created.
bool createFolder(const std::string& path);

//! Copies \p from over \p to, replacing an existing file. \return true on success.
bool copyFile(const std::string& from, const std::string& to);

//! Deletes one file. \return true when it was deleted.
bool deleteFile(const std::string& path);

//! Renames \p from to \p to, replacing \p to atomically when it exists.
bool renameReplacing(const std::string& from, const std::string& to);

//! Deletes \p path with everything below it, silently; links inside are removed,
//! never followed. \return true when nothing of it is left.
bool deleteTree(const std::string& path);

//! Reads at most \p maxBytes of the file as text (CR LF becomes LF).
//! \return the text, or nothing when the file cannot be opened or is no regular file
//! (a FIFO in its place never blocks the call).
std::optional<std::string> readTextFile(const std::string& path, std::size_t maxBytes);

//! Reads at most \p maxBytes of the regular file \p path, byte for byte as stored.
//! \return the bytes, or nothing when the file cannot be opened or read.
std::optional<std::string> readBinaryFile(const std::string& path, std::size_t maxBytes);

//! \return the names (no folder) of the entries of \p folder, files and folders alike,
//! whose names match the wildcard \p pattern ("*" and "?"), in the platform's order.
//! "." and ".." are no entries; names starting with "." match like any other.
std::vector<std::string> findEntries(const std::string& folder, const std::string& pattern);

//! Makes \p path a folder that only the caller may use: creates it (missing parents too) or
//! takes an existing one of the caller's down to the caller's rights alone (0700 on POSIX).
//! \return false, changing nothing, when \p path is a link, no folder, or another user's.
bool makePrivateFolder(const std::string& path);

} // namespace kelo::platform
