#pragma once

#include <string>

namespace kelo::platform {

//! Starts the program \p file with no parameters, detached from the caller.
//! The program inherits the caller's working folder unless \p workingFolder is not
//! empty; a relative \p file is then taken relative to that folder.
//! \return true only when the program really started (it was found and executed).
bool startProgram(const std::string& file, const std::string& workingFolder = {});

} // namespace kelo::platform
