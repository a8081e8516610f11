#pragma once

#include "kelo/test/HttpHeaders.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelo::test {

//! An HTTP answer as a test reads it.
struct HttpResponse {
    std::string raw; //!< every byte received
    int status = 0;  //!< 0 when no status line arrived
    HttpHeaderList headers;
    std::string body; //!< decoded when chunked

    //! \return The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

//! \return The answer's parts, with a chunked body decoded.
HttpResponse parseHttpResponse(std::string raw);

//! Sends `request` byte for byte to 127.0.0.1:port and reads until the server closes the
//! connection (so ask with "Connection: close").
//! \throw std::runtime_error when the connection fails, or the server has not closed it
//! within `timeoutMs`.
HttpResponse httpExchange(int port, std::string_view request, int timeoutMs = 10000);

//! \return A GET request for `target` with Host and "Connection: close".
std::string httpGetRequest(std::string_view target, int port);

} // namespace kelo::test
