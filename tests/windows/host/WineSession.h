#pragma once

#include "kelo/test/ChildProcess.h"
#include "kelo/test/XvfbDisplay.h"

#include <filesystem>
#include <string>
#include <vector>

// What the Linux drivers of the whole Windows programs share: the Windows build's folder,
// Wine's view of paths, its registry and the one display Wine's desktop stays on.
namespace kelo::test::wine {

//! \return The path an environment variable that ctest sets names; empty when unset.
std::filesystem::path fromEnvironment(const char* name);

//! \return The Windows build's bin folder (KELO_WINDOWS_BIN_DIR).
std::filesystem::path windowsBin();

//! \return \p path as Windows programs under Wine see it: "Z:\tmp\...".
std::string windowsPath(const std::filesystem::path& path);

//! Copies what a Qt program needs beside it into \p to: the DLLs, qt.conf, the plugins and
//! the translation.
void copyRuntime(const std::filesystem::path& to);

//! \return The display of every Wine program of this run, with one program started and
//! ended on it first: the first window of a fresh prefix may wait for its desktop and font
//! cache, and Wine's desktop process stays on the display it first met.
const XvfbDisplay& display();

//! Runs `wine` with \p arguments (at most 60 s).
ChildProcess::Result run(const std::vector<std::string>& arguments);

//! The launcher's installed-version value in Wine's registry.
inline constexpr char kVersionKey[] = "HKCU\\Software\\Orvent\\Kelo\\version";

//! \return The installed version the registry holds, empty when none.
std::string registryVersion();

//! \return The text value \p name of the installed-version store's group, empty when none.
std::string registryStoreValue(const std::string& name);

//! \return the Windows programs running now, one line each, for a failure's message.
std::string runningPrograms();

//! Ends every program Wine runs from \p folder (the launcher starts them detached, so they
//! are found by their Windows path) and waits until they are gone.
void endProgramsIn(const std::filesystem::path& folder);

//! The same for a folder by its Windows path, "C:\users\..." for one inside the prefix.
void endProgramsIn(const std::string& windowsFolder);

//! Waits at most \p timeoutMs for a window whose title holds \p title and clicks on it, as a
//! user would: Wine maps the X window before the dialog takes keys. Fails the test when
//! none comes. \return The window, 0 when none came.
WindowId activate(const std::string& title, int timeoutMs);

//! Photographs the display into KELO_WINDOWS_SHOT_DIR/\p name.png, kept for people to see.
void screenshot(const std::string& name);

} // namespace kelo::test::wine
