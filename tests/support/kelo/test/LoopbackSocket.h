#pragma once

namespace kelo::test {

//! A TCP socket on 127.0.0.1 that the fixtures and tests drive by hand; closed with the
//! object.
class LoopbackSocket {
public:
    //! \throw std::runtime_error when the system gives no socket.
    LoopbackSocket();
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int fd() const { return fd_; }

    //! Connects to 127.0.0.1:port. \return Whether it did; errno tells why not.
    bool connect(int port);
    //! Binds 127.0.0.1:port (0: a free one) and listens. SO_REUSEADDR, as servers bind, so
    //! connections still in TIME_WAIT from an earlier test do not make a port look taken.
    //! \return Whether it did; errno tells why not.
    bool listen(int port, int backlog);
    //! \return The port it is bound to, or -1 when unbound.
    int localPort() const;

private:
    int fd_;
};

} // namespace kelo::test
