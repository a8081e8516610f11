#pragma once

#include <string_view>

namespace kelo::update_format {

//! \return the PEM public key embedded at build time from the CMake cache variable
//! KELO_UPDATE_PUBLIC_KEY (a file path), or an empty text when none was given: updates are
//! then unsigned. Only a program's main() reads it; everything else takes the key as an
//! argument, so tests pass keys of their own.
std::string_view updatePublicKeyPem();

} // namespace kelo::update_format
