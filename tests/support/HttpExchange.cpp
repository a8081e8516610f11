/*
 * Acts as a minimal HTTP client for tests. httpExchange connects to a loopback port, sends a
 * prepared request such as one from httpGetRequest, reads until the server closes, and hands the
 * bytes to parseHttpResponse. Parsing keeps the raw text, takes the status code from the status
 * line and the headers through parseHeaderLines. It takes the body after the blank line, undoing
 * chunked framing when Transfer-Encoding says so. One deadline covers every wait of an exchange.
 */
#include "kelo/test/HttpExchange.h"

#include "kelo/test/HttpHeaders.h"
#include "kelo/test/LoopbackSocket.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>

namespace kelo::test {

namespace {

// Joins chunk data in order, stopping at the zero-size chunk or where the input runs out, and a
// truncated chunk contributes the bytes present. Example: "5\r\nhello\r\n0\r\n\r\n" gives "hello".
std::string decodeChunked(std::string_view body) {
    std::string decoded;
    while (true) {
        const auto lineEnd = body.find("\r\n");
        if (lineEnd == std::string_view::npos) {
            return decoded;
        }
        // The size is hex; strtoul stops at any chunk extension after the digits.
        const std::size_t size =
            std::strtoul(std::string(body.substr(0, lineEnd)).c_str(), nullptr, 16);
        body.remove_prefix(lineEnd + 2);
        if (size == 0 || body.size() < size) {
            decoded += body.substr(0, std::min(size, body.size()));
            return decoded;
        }
        decoded += body.substr(0, size);
        body.remove_prefix(std::min(size + 2, body.size()));
    }
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    return findHeader(headers, name);
}

HttpResponse parseHttpResponse(std::string raw) {
    HttpResponse response;
    response.raw = std::move(raw);
    const std::string_view all = response.raw;
    const auto headEnd = all.find("\r\n\r\n");
    // Without a blank line the whole text counts as the head and the body stays empty.
    const std::string_view head = all.substr(0, headEnd);
    const auto lineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, lineEnd);
    // In "HTTP/1.1 200 OK" the code sits at offsets 9 to 11; shorter or foreign lines leave status
    // untouched.
    if (statusLine.rfind("HTTP/", 0) == 0 && statusLine.size() >= 12) {
        response.status = std::atoi(std::string(statusLine.substr(9, 3)).c_str());
    }
    response.headers = parseHeaderLines(head);
    if (headEnd != std::string_view::npos) {
        const std::string_view body = all.substr(headEnd + 4);
        const auto encoding = response.header("Transfer-Encoding");
        response.body = encoding && strcasecmp(encoding->c_str(), "chunked") == 0
                            ? decodeChunked(body)
                            : std::string(body);
    }
    return response;
}

HttpResponse httpExchange(int port, std::string_view request, int timeoutMs) {
    LoopbackSocket connection;
    if (!connection.connect(port)) {
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(errno));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto waitFor = [&](short events) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{connection.fd(), events, 0};
        // Throws once the deadline has passed, when poll times out, or when poll fails.
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            throw std::runtime_error("no complete answer from 127.0.0.1:" + std::to_string(port) +
                                     " within " + std::to_string(timeoutMs) + " ms");
        }
    };
    while (!request.empty()) {
        waitFor(POLLOUT);
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
        const ssize_t sent = send(connection.fd(), request.data(), request.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            throw std::runtime_error(std::string("sending failed: ") + std::strerror(errno));
        }
        request.remove_prefix(static_cast<std::size_t>(sent));
    }
    std::string raw;
    char buffer[65536];
    while (true) {
        waitFor(POLLIN);
        const ssize_t count = recv(connection.fd(), buffer, sizeof buffer, 0);
        // Zero means the server closed the connection, which ends the answer; a receive error ends
        // it too.
        if (count <= 0) {
            break;
        }
        raw.append(buffer, static_cast<std::size_t>(count));
    }
    return parseHttpResponse(std::move(raw));
}

std::string httpGetRequest(std::string_view target, int port) {
    // Connection: close makes the server end the connection after answering, and that is what ends
    // httpExchange's read loop.
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\n\r\n";
}

} // namespace kelo::test
