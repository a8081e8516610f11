#pragma once

#include <string_view>

//! What the build fixes for the launcher.
struct LauncherBuild {
    //! "https://host[:port]" ("http://" for loopback test servers): where every update
    //! request goes. One text, so that the built program shows its server as it uses it.
    const char* updateServer;
    //! The PEM public key that signs updates; empty: updates are unsigned.
    std::string_view updatePublicKeyPem{};
};

//! The launcher from start to end: checks, settings, skin and translation, the hidden
//! update dialog and the version check, then the event loop until another part ends it.
//! \return the process exit code.
int launcherMain(int argc, char** argv, const LauncherBuild& build);
