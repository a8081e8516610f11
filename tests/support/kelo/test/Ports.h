#pragma once

namespace kelo::test {

//! \return A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
//! \throw std::runtime_error when the system gives none.
int freeLoopbackPort();

//! Waits at most `timeoutMs` until something accepts TCP connections on 127.0.0.1:port.
//! \return Whether it does.
bool waitForPort(int port, int timeoutMs);

//! \return Whether a server could bind 127.0.0.1:port now.
bool portIsFree(int port);

} // namespace kelo::test
