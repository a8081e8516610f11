#pragma once

#include <string>

namespace kelo::platform {

//! Starts the program \p file with no parameters, detached from the caller.
//! The program inherits the caller's working folder unless \p workingFolder is not
//! empty; a relative \p file is then taken relative to that folder.
//! \return true only when the program really started (it was found and executed).
//! On POSIX the program gets its path as argv[0], a session of its own, the caller's
//! environment and standard streams, and no other inherited descriptor; it is never
//! the caller's child, so nothing is left for the caller to reap.
bool startProgram(const std::string& file, const std::string& workingFolder = {});

} // namespace kelo::platform
