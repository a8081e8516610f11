#include "kelo/platform/TrustStore.h"

namespace kelo::platform {

// Schannel checks certificates against the system's own store; there is no file to add.
std::string defaultCertificateAuthorityFile() {
    return {};
}

} // namespace kelo::platform
