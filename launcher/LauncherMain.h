#pragma once

//! The launcher from start to end: checks, settings, skin and translation, the hidden
//! update dialog and the version check, then the event loop until another part ends it.
//! \return the process exit code.
int launcherMain(int argc, char** argv);
