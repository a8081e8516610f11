#pragma once

#include "kelo/platform/FileOperations.h"

#include <string>

namespace kelo::platform::detail {

// The real file operations that every system does through the platform layer's own
// functions; each system adds writing, flushing and the right to run.
class ForwardingFileOperations : public FileOperations {
public:
    //! \return renameReplacing(\p from, \p to).
    bool rename(const std::string& from, const std::string& to) override;
    //! \return platform::deleteFile(\p path).
    bool deleteFile(const std::string& path) override;
    //! \return platform::deleteTree(\p path).
    bool deleteTree(const std::string& path) override;
    //! \return platform::copyPermissions(\p from, \p to).
    bool copyPermissions(const std::string& from, const std::string& to) override;
    //! \return platform::writeInstalledVersion(\p version).
    bool writeInstalledVersion(const std::string& version) override;
    //! \return platform::writeUpdateSequence(\p sequence).
    bool writeUpdateSequence(std::uint64_t sequence) override;
};

} // namespace kelo::platform::detail
