#include "kelo/test/Ports.h"

#include "kelo/test/LoopbackSocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace kelo::test {

int freeLoopbackPort() {
    LoopbackSocket socket;
    const int port = socket.listen(0, 1) ? socket.localPort() : -1;
    if (port < 0) {
        throw std::runtime_error(std::string("cannot bind a loopback port: ") +
                                 std::strerror(errno));
    }
    return port;
}

bool waitForPort(int port, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (LoopbackSocket().connect(port)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool portIsFree(int port) {
    return LoopbackSocket().listen(port, 1);
}

} // namespace kelo::test
