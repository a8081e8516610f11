#include "LauncherMain.h"
#include "UpdatePublicKey.h"

#ifndef KELO_UPDATE_URL_SCHEME
#error "KELO_UPDATE_URL_SCHEME must name the update requests' scheme (http or https)"
#endif

int main(int argc, char** argv) {
    return launcherMain(
        argc, argv,
        LauncherBuild{KELO_UPDATE_URL_SCHEME, kelo::update_format::updatePublicKeyPem()});
}
