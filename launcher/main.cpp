/*
 * Passes launcherMain the update server that KELO_UPDATE_SERVER fixes at build time and the update
 * public key.
 */
#include "LauncherMain.h"
#include "UpdatePublicKey.h"

#ifndef KELO_UPDATE_SERVER
#error "KELO_UPDATE_SERVER must name the update server as scheme://host[:port]"
#endif

int main(int argc, char** argv) {
    return launcherMain(
        argc, argv, LauncherBuild{KELO_UPDATE_SERVER, kelo::update_format::updatePublicKeyPem()});
}
