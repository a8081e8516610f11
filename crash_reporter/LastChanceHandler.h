#pragma once

namespace kelo::crash {

//! Makes any crash of the crash reporter itself end the process quietly with exit code 1:
//! an exception nobody catches, and the fatal signals (invalid memory access, arithmetic
//! fault, illegal instruction, abort). No dialog, no report, no restart.
void InstallLastChanceHandler();

} // namespace kelo::crash
