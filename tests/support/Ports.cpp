/*
 * Finds and checks loopback ports and reads a port handed in through an environment variable.
 */
#include "kelo/test/Ports.h"

#include "kelo/test/LoopbackSocket.h"
#include "kelo/test/WaitUntil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kelo::test {

int freeLoopbackPort() {
    LoopbackSocket socket;
    // The probe socket closes on return, so the port is only likely to stay free, and callers must
    // cope with losing it.
    const int port = socket.listen(0, 1) ? socket.localPort() : -1;
    if (port < 0) {
        throw std::runtime_error(std::string("cannot bind a loopback port: ") +
                                 std::strerror(errno));
    }
    return port;
}

bool waitForPort(int port, int timeoutMs) {
    // A fresh socket is made for every attempt rather than reusing one whose connect failed.
    return waitUntil([port] { return LoopbackSocket().connect(port); }, timeoutMs);
}

bool portIsFree(int port) {
    return LoopbackSocket().listen(port, 1);
}

int builtInPort(const char* variable) {
    const char* value = std::getenv(variable);
    const std::string host = value ? value : "";
    const auto colon = host.rfind(':');
    if (colon == std::string::npos || colon + 1 == host.size()) {
        throw std::runtime_error(std::string(variable) + " names no loopback port (\"" + host +
                                 "\"): run the test through ctest in a test build");
    }
    return std::stoi(host.substr(colon + 1));
}

} // namespace kelo::test
