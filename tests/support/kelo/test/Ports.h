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

//! \return The port of the "host:port" that the test build fixed into the programs and that
//! ctest passes in the environment variable `variable` (KELO_UPDATE_HOST,
//! KELO_CRASH_REPORT_HOST).
//! \throw std::runtime_error when the variable is unset or names no port.
int builtInPort(const char* variable);

} // namespace kelo::test
