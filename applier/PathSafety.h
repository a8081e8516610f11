#pragma once

#include <string_view>

namespace kelo::applier {

//! \return true when \p path, a path of the update file list, stays inside the folder it is
//! taken relative to on every platform: not empty, not absolute (no leading "/"), no "..",
//! no backslash (a folder separator on Windows), no ":" (drive letters and stream names),
//! no NUL.
bool isSafeRelativePath(std::wstring_view path);

} // namespace kelo::applier
