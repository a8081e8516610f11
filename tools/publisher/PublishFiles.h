#pragma once

#include <filesystem>
#include <string>

namespace kelo::publisher {

//! The publisher's writes into the served tree, one call per step, so that tests can make any
//! one of them fail. Each step is durable once it returns true.
class PublishFiles {
public:
    virtual ~PublishFiles() = default;

    //! Writes \p content into the new file \p path (readable by all: the server's workers may
    //! run as another user) and flushes it. \return true when all of it is on disk.
    virtual bool writeFile(const std::filesystem::path& path, const std::string& content) = 0;
    //! Copies the regular file \p from into the new file \p to (readable by all) and flushes it.
    virtual bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    //! Makes everything written below \p folder durable, its folders' names included.
    virtual bool flushTree(const std::filesystem::path& folder) = 0;
    //! Renames \p from over \p to atomically and flushes the folder that holds \p to.
    virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

    //! \return the steps on this machine's file system.
    static PublishFiles& system();
};

//! What replacing a file did.
struct Replacement {
    bool done = false;    //!< every step succeeded
    bool inPlace = false; //!< the new content is in place (also when only the last flush failed)
};

//! Replaces \p file with \p content so that a reader sees the old content or the new, never a
//! part: written beside it as FILE.new, then renamed over it.
Replacement replaceWhole(PublishFiles& files, const std::filesystem::path& file,
                         const std::string& content);

} // namespace kelo::publisher
