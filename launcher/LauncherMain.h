#pragma once

//! What the build fixes for the launcher beside the server host.
struct LauncherBuild {
    //! "http" or "https": the scheme of every update request.
    const char* updateUrlScheme = "http";
};

//! The launcher from start to end: checks, settings, skin and translation, the hidden
//! update dialog and the version check, then the event loop until another part ends it.
//! \return the process exit code.
int launcherMain(int argc, char** argv, const LauncherBuild& build);
