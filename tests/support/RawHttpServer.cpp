/*
 * Serves scripted HTTP answers on a loopback port so tests can check how a client copes with odd
 * servers. One thread accepts connections and starts a thread per connection. Each connection
 * reads the head and the announced body, records the request, takes the next scripted reply or the
 * default one, and acts by its kind: answer, stay silent, close at once, trickle or stream
 * endlessly. The script, the records and the counters share one mutex, and a condition variable
 * wakes waiters whenever a request or endless answer ends. A pipe written once by stop wakes every
 * poll so all threads finish.
 */
#include "kelo/test/RawHttpServer.h"

#include "kelo/test/HttpHeaders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kelo::test {

namespace {

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Fills method, target, version and headers from the head (request line and header lines,
// without the blank line that ends it).
void parseHead(std::string_view head, RawHttpRequest& request) {
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    // Method and version come from the first and last space, so a target containing spaces stays
    // whole: "GET /a b HTTP/1.1" gives target "/a b".
    const auto lastSpace = requestLine.rfind(' ');
    if (firstSpace != std::string_view::npos && lastSpace > firstSpace) {
        request.method = std::string(requestLine.substr(0, firstSpace));
        request.target =
            std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
        request.version = std::string(requestLine.substr(lastSpace + 1));
    } else {
        // A request line with fewer than two spaces is kept whole as the method.
        request.method = std::string(requestLine);
    }
    request.headers = parseHeaderLines(head);
}

// A missing or unparsable Content-Length counts as no body, so serve reads nothing past the head.
std::size_t contentLength(const RawHttpRequest& request) {
    const auto value = request.header("Content-Length");
    if (!value) {
        return 0;
    }
    try {
        return static_cast<std::size_t>(std::stoull(*value));
    } catch (const std::exception&) {
        return 0;
    }
}

int pollTimeout(std::chrono::milliseconds duration) {
    // poll takes an int, so longer waits are capped at INT_MAX milliseconds.
    return static_cast<int>(std::min<std::chrono::milliseconds::rep>(duration.count(), INT_MAX));
}

} // namespace

std::optional<std::string> RawHttpRequest::header(std::string_view name) const {
    return findHeader(headers, name);
}

RawHttpReply RawHttpReply::answer(int status, std::string_view body,
                                  std::vector<std::string> extraHeaders) {
    // Content-Length is computed from the body and Connection: close is always sent. Extra headers
    // are given without their line ending.
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n";
    for (const std::string& header : extraHeaders) {
        bytes += header + "\r\n";
    }
    bytes += "\r\n";
    bytes += body;
    return raw(std::move(bytes));
}

RawHttpReply RawHttpReply::raw(std::string bytes) {
    RawHttpReply reply;
    reply.bytes = std::move(bytes);
    return reply;
}

RawHttpReply RawHttpReply::neverAnswer() {
    RawHttpReply reply;
    reply.kind = Kind::NeverAnswer;
    return reply;
}

RawHttpReply RawHttpReply::closeAtOnce() {
    RawHttpReply reply;
    reply.kind = Kind::CloseAtOnce;
    return reply;
}

RawHttpReply RawHttpReply::trickle(std::chrono::milliseconds every) {
    // Announces a huge body. serve then sends one byte after each delay until the client leaves or
    // the server stops.
    RawHttpReply reply = raw("HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n");
    reply.kind = Kind::Trickle;
    reply.delay = every;
    return reply;
}

RawHttpReply RawHttpReply::endless(int status, bool chunked) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    // A chunked answer is framed by its chunks, while a plain one has no stated length and ends
    // only when the connection closes.
    head += chunked ? "Transfer-Encoding: chunked\r\n" : "Connection: close\r\n";
    RawHttpReply reply = raw(head + "\r\n");
    reply.kind = Kind::Endless;
    reply.chunked = chunked;
    return reply;
}

RawHttpReply& RawHttpReply::after(std::chrono::milliseconds wait) {
    // The wait before an Answer is sent; a Trickle reuses it as the gap between bytes.
    delay = wait;
    return *this;
}

RawHttpReply& RawHttpReply::readBodySlowly(std::size_t bytesPerRead,
                                           std::chrono::milliseconds pause) {
    // With bytesPerRead above zero, serve pauses before each body read and reads at most that many
    // bytes.
    bodyBytesPerRead = bytesPerRead;
    pauseBetweenReads = pause;
    return *this;
}

// Unscripted requests get an empty 404. Port 0 picks a free port, read back into port_.
RawHttpServer::RawHttpServer(int port) : defaultReply_(RawHttpReply::answer(404, "")) {
    listener_.emplace();
    int pipeEnds[2];
    if (!listener_->listen(port, 64) || pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                                 std::strerror(errno));
    }
    port_ = listener_->localPort();
    wakeRead_ = pipeEnds[0];
    wakeWrite_ = pipeEnds[1];
    // The acceptor starts last, after the listener, port and pipe it uses are ready.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
    stop();
}

std::string RawHttpServer::hostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

void RawHttpServer::addReply(RawHttpReply reply) {
    std::lock_guard lock(mutex_);
    // Replies are used in the order added, one for each connection whose head arrives.
    script_.push_back(std::move(reply));
}

void RawHttpServer::setDefaultReply(RawHttpReply reply) {
    std::lock_guard lock(mutex_);
    defaultReply_ = std::move(reply);
}

std::vector<RawHttpRequest> RawHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<EndlessAnswerEnd> RawHttpServer::endlessAnswers() const {
    std::lock_guard lock(mutex_);
    return endlessEnds_;
}

bool RawHttpServer::waitForEndlessAnswers(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // finished_ is notified by both finish and sendEndless, so each wait rechecks its own count.
    return finished_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return endlessEnds_.size() >= count; });
}

bool RawHttpServer::waitForRequests(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return finished_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return requests_.size() >= count; });
}

void RawHttpServer::stop() {
    {
        std::lock_guard lock(mutex_);
        // Only the first call goes on; later ones, including the destructor's, return at once.
        if (stopped_) {
            return;
        }
        stopped_ = true;
    }
    // The pipe stays readable from now on, which ends every wait of every thread.
    const char wake = 1;
    // The byte is never read, so the pipe stays readable. The write is retried only when a signal
    // interrupts it.
    while (write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
    }
    // The acceptor is joined first, so connections_ no longer grows while its threads are joined.
    acceptor_.join();
    for (std::thread& connection : connections_) {
        connection.join();
    }
    // The listener and pipe close only after every thread that polls them has ended.
    listener_.reset();
    close(wakeRead_);
    close(wakeWrite_);
}

void RawHttpServer::acceptLoop() {
    while (true) {
        pollfd fds[2] = {{listener_->fd(), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // A stop wins over a waiting connection, which is not accepted.
        if (fds[1].revents != 0) {
            return;
        }
        const int connection =
            accept4(listener_->fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        ++accepted_;
        connections_.emplace_back([this, connection] { serve(connection); });
    }
}

std::size_t RawHttpServer::acceptedConnections() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

RawHttpReply RawHttpServer::nextReply() {
    std::lock_guard lock(mutex_);
    if (script_.empty()) {
        // A copy of the default, so it can serve any number of connections.
        return defaultReply_;
    }
    RawHttpReply reply = std::move(script_.front());
    script_.pop_front();
    return reply;
}

// Returns true after the full duration and false as soon as stop writes the pipe or poll fails. A
// zero duration just tests whether the server is stopping.
bool RawHttpServer::pause(std::chrono::milliseconds duration) const {
    pollfd wake{wakeRead_, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Time already past is clamped to zero, turning the wait into a single check.
        const int result = poll(&wake, 1, pollTimeout(std::max(left, {})));
        if (result > 0) {
            return false;
        }
        if (result == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

void RawHttpServer::finish(RawHttpRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    finished_.notify_all();
}

namespace {

enum class Wait { Ready, Closed, Stopped };

// Waits until the connection can be read (or written), or the server stops.
Wait waitFor(int connection, short events, int wakeRead) {
    while (true) {
        pollfd fds[2] = {{connection, events, 0}, {wakeRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Wait::Closed;
        }
        if (fds[1].revents != 0) {
            return Wait::Stopped;
        }
        // A hang-up alone counts as Ready: the following recv returns zero and reports the end.
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            return Wait::Closed;
        }
        return Wait::Ready;
    }
}

// Reads at most `limit` bytes into `into`. Returns false when the connection has ended or the
// server stops.
bool readSome(int connection, int wakeRead, std::size_t limit, std::string& into) {
    char buffer[65536];
    while (true) {
        if (waitFor(connection, POLLIN, wakeRead) != Wait::Ready) {
            return false;
        }
        // Never reads more than limit, so bytes meant for later reads stay in the socket.
        const ssize_t count = recv(connection, buffer, std::min(limit, sizeof buffer), 0);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
            return true;
        }
        // EAGAIN can follow a ready poll on a non-blocking socket, so it polls again; zero or any
        // other error ends the connection.
        if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
            return false;
        }
    }
}

// Sends every byte unless the connection fails or the server stops; MSG_NOSIGNAL keeps a departed
// peer from raising SIGPIPE.
bool sendAll(int connection, int wakeRead, std::string_view bytes) {
    while (!bytes.empty()) {
        if (waitFor(connection, POLLOUT, wakeRead) != Wait::Ready) {
            return false;
        }
        const ssize_t count = send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
        } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Reads and drops whatever comes until the peer closes or the server stops.
void drain(int connection, int wakeRead) {
    std::string ignored;
    while (readSome(connection, wakeRead, 65536, ignored)) {
        ignored.clear();
    }
}

} // namespace

void RawHttpServer::serve(int connection) {
    RawHttpRequest request;
    // The head is read in small pieces, so a slow body read is not undone by a large first one.
    std::size_t headEnd;
    while ((headEnd = request.raw.find("\r\n\r\n")) == std::string::npos) {
        if (!readSome(connection, wakeRead_, 1024, request.raw)) {
            // A client that leaves mid-head is still recorded, unless it sent nothing at all.
            if (!request.raw.empty()) {
                finish(std::move(request));
            }
            close(connection);
            return;
        }
    }
    parseHead(std::string_view(request.raw).substr(0, headEnd), request);
    const std::size_t bodyStart = headEnd + 4;
    const std::size_t bodyLength = contentLength(request);
    // A reply is taken only once a full head is read, so connections closed earlier use none.
    const RawHttpReply reply = nextReply();

    bool open = true;
    // CloseAtOnce skips the body and closes straight after recording the request.
    if (reply.kind != RawHttpReply::Kind::CloseAtOnce) {
        const std::size_t step = reply.bodyBytesPerRead > 0 ? reply.bodyBytesPerRead : 65536;
        // Example: a 10-byte body read 4 bytes at a time takes reads of 4, 4 and 2, each after its
        // pause. readSome may return fewer bytes, and the loop then asks again.
        while (open && request.raw.size() - bodyStart < bodyLength) {
            if (reply.bodyBytesPerRead > 0 && !pause(reply.pauseBetweenReads)) {
                open = false;
                break;
            }
            const std::size_t missing = bodyLength - (request.raw.size() - bodyStart);
            open = readSome(connection, wakeRead_, std::min(step, missing), request.raw);
        }
    }
    // complete is false when the client stopped early, and body then holds only what arrived.
    // Bytes beyond the announced length are left out.
    request.complete = request.raw.size() - bodyStart >= bodyLength;
    request.body = request.raw.substr(bodyStart, bodyLength);
    finish(std::move(request));

    // Each branch runs only while the connection is open, and a stop during the delay or the send
    // skips the half-close.
    if (open && reply.kind == RawHttpReply::Kind::Answer && pause(reply.delay) &&
        sendAll(connection, wakeRead_, reply.bytes)) {
        // Half-close and wait for the peer, so the answer is not cut off by a reset.
        shutdown(connection, SHUT_WR);
        drain(connection, wakeRead_);
    } else if (open && reply.kind == RawHttpReply::Kind::NeverAnswer) {
        drain(connection, wakeRead_);
    } else if (open && reply.kind == RawHttpReply::Kind::Endless) {
        sendEndless(connection, reply);
    } else if (open && reply.kind == RawHttpReply::Kind::Trickle &&
               sendAll(connection, wakeRead_, reply.bytes)) {
        // Sends one byte per delay until a send fails or stop cuts a pause short.
        while (pause(reply.delay) && sendAll(connection, wakeRead_, "x")) {
        }
    }
    close(connection);
}

void RawHttpServer::sendEndless(int connection, const RawHttpReply& reply) {
    EndlessAnswerEnd end;
    bool open = sendAll(connection, wakeRead_, reply.bytes);
    const std::string piece(16384, 'e');
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    const std::string chunk = size + piece + "\r\n";
    const std::string_view body = reply.chunked ? std::string_view(chunk) : piece;
    // bodyBytes counts piece bytes only, without framing. Sending stops once it reaches
    // endlessCap, which it can pass by less than one piece.
    while (open && end.bodyBytes < reply.endlessCap) {
        open = sendAll(connection, wakeRead_, body);
        if (open)
            end.bodyBytes += piece.size();
    }
    // A send fails when the peer has dropped the connection, or when the server stops.
    end.droppedByPeer = !open && pause(std::chrono::milliseconds(0));
    std::lock_guard lock(mutex_);
    endlessEnds_.push_back(end);
    finished_.notify_all();
}

} // namespace kelo::test
