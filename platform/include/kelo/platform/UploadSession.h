#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kelo::platform {

//! Limits that make every upload end, however the server behaves.
struct UploadTimeouts {
    int connectMs = 10000; //!< the connection must be made within this time
    int stallMs = 20000;   //!< nothing moved in either direction for this long ends the request
    int totalMs = 600000;  //!< the whole request, answer included, ends after this long
};

//! One HTTP request whose body the caller pushes piece by piece, in the order of the
//! steps a crash report upload takes: open a session, connect, open the request, start
//! it with the header text and the total body length, write the body, end it.
//! Every step returns false when it fails; a failed step leaves the session to close().
//! The proxy of the system's configuration is used.
class UploadSession {
public:
    virtual ~UploadSession() = default;

    //! Opens a client session that sends \p userAgent.
    virtual bool open(const std::string& userAgent) = 0;
    //! Prepares a connection to \p host (a name or address) on \p port, over TLS when
    //! \p tls is set, with the server's certificate and name checked against the system's
    //! trusted authorities (on POSIX also the bundle that SSL_CERT_FILE names). No traffic yet.
    virtual bool connect(const std::string& host, std::uint16_t port, bool tls) = 0;
    //! Prepares a request with \p method and \p path; no cache, no accepted types.
    virtual bool openRequest(const std::string& method, const std::string& path) = 0;
    //! Sends the request line and the headers: \p headers (lines each ending in CR LF)
    //! and a Content-Length of \p totalLength. \return false when the request could not
    //! be sent up to its body (no connection, refused, timed out).
    virtual bool start(const std::string& headers, std::uint32_t totalLength) = 0;
    //! Writes the whole piece of the body. \return false when the request failed or the
    //! piece would go beyond the total length given to start().
    virtual bool write(const void* data, std::size_t size) = 0;
    //! Finishes the body and receives the answer's head. \return true when a valid HTTP
    //! answer came, whatever its status.
    virtual bool end() = 0;
    //! Releases the request, the connection and the session, each only when it was
    //! opened. A request still under way is abandoned. Safe to call more than once.
    virtual void close() = 0;

    //! \return a session of the platform's HTTP client.
    static std::unique_ptr<UploadSession> create(const UploadTimeouts& timeouts = {});
};

} // namespace kelo::platform
