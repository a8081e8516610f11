/*
 * Owns one IPv4 TCP socket descriptor that only ever talks to 127.0.0.1. The constructor creates
 * it or throws, and the destructor closes it. connect and listen report failure as false, leaving
 * errno from the failing call.
 */
#include "kelo/test/LoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kelo::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

LoopbackSocket::LoopbackSocket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) {
        throw std::runtime_error(std::string("cannot create a socket: ") + std::strerror(errno));
    }
}

LoopbackSocket::~LoopbackSocket() {
    close(fd_);
}

bool LoopbackSocket::connect(int port) {
    const sockaddr_in address = loopback(port);
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool LoopbackSocket::listen(int port, int backlog) {
    const int on = 1;
    // Lets a port still in TIME_WAIT be bound again; a failure of this option is ignored.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = loopback(port);
    // Port 0 lets the kernel choose a free port, which localPort then reads back.
    return bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(fd_, backlog) == 0;
}

int LoopbackSocket::localPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    return ntohs(address.sin_port);
}

} // namespace kelo::test
