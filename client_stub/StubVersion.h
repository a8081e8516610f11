#pragma once

#include <string>

namespace kelo::client_stub {

// Copies the executable \p from to \p to with the product version it carries changed to
// \p version, which must be no longer than the version it carries now (the note keeps its
// size). \return an empty text on success, else what went wrong.
std::string copyWithProductVersion(const std::string& from, const std::string& to,
                                   const std::string& version);

} // namespace kelo::client_stub
