#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>

namespace kelo::platform {

//! TCP connections opened to a server before any request needs them, handed to the first
//! requests that go to the same address. Names are resolved and connections made on a helper
//! thread, so the event loop never waits for them.
class PreopenedConnections {
public:
    PreopenedConnections();
    //! Closes every connection not handed out; connections still being made close when ready.
    ~PreopenedConnections();
    PreopenedConnections(const PreopenedConnections&) = delete;
    PreopenedConnections& operator=(const PreopenedConnections&) = delete;

    //! Starts opening \p count connections to \p host on \p port.
    void open(const std::string& host, int port, int count);
    //! \return a connected socket to \p address that the server has not closed, or -1.
    int take(const sockaddr* address, socklen_t length);

private:
    struct Pool;
    std::shared_ptr<Pool> pool;
};

} // namespace kelo::platform
