#pragma once

#include <cstdint>
#include <string>

namespace kelo::platform {

//! The changes an update makes to files, one call per operating-system step, so that tests
//! can record their order or make any one of them fail. Paths are absolute.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    //! Creates the new file \p path holding \p content (never through an existing name or a
    //! link). \return true when all of it was written.
    virtual bool writeNewFile(const std::string& path, const std::string& content) = 0;
    //! Renames \p from to \p to, replacing \p to atomically when it exists.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    //! Deletes one file (never a folder). \return true when it was deleted.
    virtual bool deleteFile(const std::string& path) = 0;
    //! Deletes \p path with everything below it, never following links. \return true when
    //! nothing of it is left.
    virtual bool deleteTree(const std::string& path) = 0;
    //! Makes the content of the file \p path durable. \return true once it is on disk.
    virtual bool flushFile(const std::string& path) = 0;
    //! Makes the names in the folder \p path durable (after renames, creations, deletions).
    virtual bool flushFolder(const std::string& path) = 0;
    //! Makes everything written on the file system holding \p path durable: the content of
    //! every file and the names in every folder. One call stands for many flushFile() and
    //! flushFolder() calls. \return true once it is on disk.
    virtual bool flushFileSystem(const std::string& path) = 0;
    //! Gives the file \p to the permissions of the regular file \p from.
    virtual bool copyPermissions(const std::string& from, const std::string& to) = 0;
    //! Lets everybody who may read the file \p path also run it (no-op where files carry no
    //! such right). \return true when it has the rights afterwards.
    virtual bool allowRunning(const std::string& path) = 0;
    //! Records \p version as the installed version, durably. \return false when the store
    //! is missing or cannot be written.
    virtual bool writeInstalledVersion(const std::string& version) = 0;
    //! Records \p sequence, the sequence number of the signed list applied last, durably.
    //! \return false when the store is missing or cannot be written.
    virtual bool writeUpdateSequence(std::uint64_t sequence) = 0;

    //! \return the operations of this machine's file system.
    static FileOperations& system();
};

//! \return a name part no other run on this machine uses: process id and random digits.
std::string uniqueRunTag();

//! \return true when \p path names anything, a dangling link included.
bool nameExists(const std::string& path);

//! \return true when the file \p path starts like a program the system can run directly
//! (an ELF header, or "#!" for a script).
bool startsLikeProgram(const std::string& path);

} // namespace kelo::platform
