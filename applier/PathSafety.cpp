/*
 * Plain searches mean ".." is refused anywhere, even inside a name such as "a..b".
 */
#include "PathSafety.h"

namespace kelo::applier {

bool isSafeRelativePath(std::wstring_view path) {
    // The explicit length 3 keeps the NUL in the search set.
    return !path.empty() && path.front() != L'/' && path.find(L"..") == std::wstring_view::npos &&
           path.find_first_of(std::wstring_view(L"\\:\0", 3)) == std::wstring_view::npos;
}

} // namespace kelo::applier
