/*
 * Each member passes its arguments to the free function of kelo::platform with the same name and
 * returns its result; rename goes to renameReplacing. The platform:: qualification is needed
 * because the bare names would call these member functions again.
 */
#include "ForwardingFileOperations.h"

#include "kelo/platform/FileSystem.h"
#include "kelo/platform/InstalledVersionStore.h"

namespace kelo::platform::detail {

bool ForwardingFileOperations::rename(const std::string& from, const std::string& to) {
    return renameReplacing(from, to);
}

bool ForwardingFileOperations::deleteFile(const std::string& path) {
    return platform::deleteFile(path);
}

bool ForwardingFileOperations::deleteTree(const std::string& path) {
    return platform::deleteTree(path);
}

bool ForwardingFileOperations::copyPermissions(const std::string& from, const std::string& to) {
    return platform::copyPermissions(from, to);
}

bool ForwardingFileOperations::writeInstalledVersion(const std::string& version) {
    return platform::writeInstalledVersion(version);
}

bool ForwardingFileOperations::writeUpdateSequence(std::uint64_t sequence) {
    return platform::writeUpdateSequence(sequence);
}

} // namespace kelo::platform::detail
