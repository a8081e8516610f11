#include "PreopenedConnections.h"

#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace kelo::platform {

namespace {

constexpr int kConnectTimeoutMs = 10000;

struct Opened {
    int fd;
    std::vector<unsigned char> address;
};

// A connection made without blocking for longer than kConnectTimeoutMs; -1 when none.
int connectWithin(const addrinfo& info) {
    const int fd =
        ::socket(info.ai_family, info.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, info.ai_protocol);
    if (fd < 0)
        return -1;
    if (::connect(fd, info.ai_addr, info.ai_addrlen) != 0) {
        pollfd waiting{fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        if (errno != EINPROGRESS || ::poll(&waiting, 1, kConnectTimeoutMs) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            ::close(fd);
            return -1;
        }
    }
    // libcurl expects the socket as it would make it itself: blocking until it says otherwise.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Whether the server closed the connection or sent something unasked: either way it is of no
// use for a request.
bool stillIdle(int fd) {
    pollfd idle{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&idle, 1, 0) == 0;
}

} // namespace

struct PreopenedConnections::Pool {
    std::mutex lock;
    bool closed = false;
    std::vector<Opened> connections;

    void add(int fd, const sockaddr* address, socklen_t length) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(address);
        std::lock_guard guard(lock);
        if (closed) {
            ::close(fd);
            return;
        }
        connections.push_back({fd, std::vector<unsigned char>(bytes, bytes + length)});
    }
};

PreopenedConnections::PreopenedConnections() : pool(std::make_shared<Pool>()) {}

PreopenedConnections::~PreopenedConnections() {
    std::lock_guard guard(pool->lock);
    pool->closed = true;
    for (const Opened& opened : pool->connections)
        ::close(opened.fd);
    pool->connections.clear();
}

void PreopenedConnections::open(const std::string& host, int port, int count) {
    // The thread owns a share of the pool, so it may outlive this object.
    std::thread([pool = pool, host, port, count] {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_family = AF_UNSPEC;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
            return;
        // The first address that takes a connection, as libcurl tries them in turn.
        for (const addrinfo* info = found; info; info = info->ai_next) {
            const int first = connectWithin(*info);
            if (first < 0)
                continue;
            pool->add(first, info->ai_addr, info->ai_addrlen);
            for (int i = 1; i < count; ++i)
                if (const int fd = connectWithin(*info); fd >= 0)
                    pool->add(fd, info->ai_addr, info->ai_addrlen);
            break;
        }
        ::freeaddrinfo(found);
    }).detach();
}

int PreopenedConnections::take(const sockaddr* address, socklen_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(address);
    std::lock_guard guard(pool->lock);
    auto& connections = pool->connections;
    for (auto it = connections.begin(); it != connections.end();) {
        if (it->address.size() != length || std::memcmp(it->address.data(), bytes, length) != 0) {
            ++it;
            continue;
        }
        const int fd = it->fd;
        it = connections.erase(it);
        if (stillIdle(fd))
            return fd;
        ::close(fd);
    }
    return -1;
}

} // namespace kelo::platform
