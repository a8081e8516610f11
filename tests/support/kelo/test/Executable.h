#pragma once

#include <filesystem>
#include <string_view>

namespace kelo::test {

//! \return The program's path: `name` itself when it contains a slash, else the first
//! executable file of that name in $PATH; empty when there is none.
std::filesystem::path findExecutable(std::string_view name);

//! \return The same as findExecutable().
//! \throw std::runtime_error naming the program and the Debian package that ships it, when the
//! program is missing.
std::filesystem::path requireExecutable(std::string_view name, std::string_view debianPackage);

} // namespace kelo::test
