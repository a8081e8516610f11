#pragma once

#include <optional>
#include <string>
#include <windows.h>

namespace kelo::platform::detail {

// Opening a file for reading so that the file checked is the file read.

// Opens \p path itself for reading with \p extraAccess besides: a link or other reparse point
// in its last place is opened, not followed. \return the handle, or INVALID_HANDLE_VALUE.
HANDLE openItselfForReading(const std::string& path, DWORD extraAccess = 0);

// \return what the system knows of the file behind \p file when it is a regular file (no
// folder, no link or other reparse point), else nothing.
std::optional<BY_HANDLE_FILE_INFORMATION> regularFileInformation(HANDLE file);

// Turns the checked handle \p file into a C runtime descriptor for binary reading, so that
// what is read is what was checked. \return the descriptor, or -1 after closing \p file.
int readingDescriptorOf(HANDLE file);

} // namespace kelo::platform::detail
