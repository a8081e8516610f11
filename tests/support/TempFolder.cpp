/*
 * Creates a uniquely named folder with mkdtemp inside a given parent, and deletes its whole tree
 * when the object is destroyed or move-assigned over. If KELO_KEEP_TEST_DIRS is non-empty, the
 * folder is left in place and its path is printed to stderr. Moves hand over the path and clear
 * the source. An empty path_ means the object owns nothing, so remove() returns at once.
 */
#include "kelo/test/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kelo::test {

TempFolder::TempFolder(std::string_view prefix, const std::filesystem::path& in) {
    // mkdtemp rewrites the six trailing X's in place, so pattern must be a writable buffer; e.g.
    // prefix kelo-tls under /tmp gives /tmp/kelo-tls-XXXXXX before the call.
    std::string pattern = (in / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder " + pattern + ": " +
                                 std::strerror(errno));
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    remove();
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

std::filesystem::path TempFolder::base() {
    std::error_code error;
    const char* tmpdir = std::getenv("TMPDIR");
    // Falls back to /tmp when TMPDIR is unset, empty or not a directory; the error_code overloads
    // report failures instead of throwing.
    if (tmpdir != nullptr && *tmpdir != '\0' && std::filesystem::is_directory(tmpdir, error)) {
        return std::filesystem::absolute(tmpdir, error);
    }
    return "/tmp";
}

void TempFolder::remove() noexcept {
    if (path_.empty()) {
        return;
    }
    const char* keep = std::getenv("KELO_KEEP_TEST_DIRS");
    if (keep != nullptr && *keep != '\0') {
        std::cerr << "kept test folder " << path_.string() << '\n';
    } else {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    path_.clear();
}

} // namespace kelo::test
