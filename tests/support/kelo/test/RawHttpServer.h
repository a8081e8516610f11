#pragma once

#include "kelo/test/HttpHeaders.h"
#include "kelo/test/LoopbackSocket.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelo::test {

//! One request as the server received it.
struct RawHttpRequest {
    std::string raw; //!< every byte received on the connection, as received
    std::string method;
    std::string target; //!< as sent: no decoding
    std::string version;
    HttpHeaderList headers; //!< in order, as sent
    std::string body;       //!< by Content-Length, or decoded when chunked
    bool complete = false;  //!< false when the connection ended before the whole body arrived

    //! \return The first header of that name (case-insensitive), without surrounding blanks.
    std::optional<std::string> header(std::string_view name) const;
};

//! What the server does with one request.
struct RawHttpReply {
    enum class Kind {
        Answer,      //!< send `bytes` as they are, then close
        NeverAnswer, //!< hold the connection open until the server stops
        CloseAtOnce, //!< close the connection as soon as the request head has arrived
        Trickle,     //!< send `bytes`, then one more body byte every `delay`, never ending
        Endless,     //!< send `bytes`, then body bytes as fast as the peer takes them
    };
    Kind kind = Kind::Answer;
    std::string bytes{};                //!< status line, headers and body
    std::chrono::milliseconds delay{0}; //!< wait before answering
    std::size_t bodyBytesPerRead = 0;   //!< 0: read the body at full speed
    std::chrono::milliseconds pauseBetweenReads{0};
    bool chunked = false;                          //!< Endless: the body comes in chunks
    std::size_t endlessCap = std::size_t(1) << 30; //!< Endless: the server gives up here

    //! \return An answer with the given status, a Content-Length and Connection: close, the
    //! extra header lines (each without its line break), and the body.
    static RawHttpReply answer(int status, std::string_view body,
                               std::vector<std::string> extraHeaders = {});
    //! \return An answer of exactly these bytes.
    static RawHttpReply raw(std::string bytes);
    static RawHttpReply neverAnswer();
    static RawHttpReply closeAtOnce();
    //! \return An answer whose head announces a large body that then comes one byte every
    //! \p every, until the server stops: each byte shows progress, none ends the answer.
    static RawHttpReply trickle(std::chrono::milliseconds every);
    //! \return An answer with \p status and no Content-Length whose body never ends: chunked, or
    //! else delimited by the end of the connection. The server sends as fast as the peer reads
    //! until the peer drops the connection, the server stops, or endlessCap body bytes are out.
    static RawHttpReply endless(int status, bool chunked);

    //! Answers only after `wait`.
    RawHttpReply& after(std::chrono::milliseconds wait);
    //! Reads the body `bytesPerRead` bytes at a time with `pause` between reads, so a sender
    //! stalls once the socket buffers are full.
    RawHttpReply& readBodySlowly(std::size_t bytesPerRead, std::chrono::milliseconds pause);
};

//! How an answer of the kind Endless ended.
struct EndlessAnswerEnd {
    std::size_t bodyBytes = 0;  //!< body bytes the peer took (chunk framing not counted)
    bool droppedByPeer = false; //!< the peer closed or reset the connection
};

//! An HTTP server on 127.0.0.1 in the test's own process that records every request byte for
//! byte and answers each from a script. One request per connection; every wait of the server
//! ends promptly when it stops.
class RawHttpServer {
public:
    //! Listens on 127.0.0.1:port (0: an ephemeral port).
    //! \throw std::runtime_error when the port cannot be bound.
    explicit RawHttpServer(int port = 0);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return port_; }
    //! \return "127.0.0.1:<port>".
    std::string hostPort() const;

    //! Adds the reply for the next request not yet scripted; requests beyond the script get
    //! the default reply.
    void addReply(RawHttpReply reply);
    //! The reply once the script is used up; at first a 404 with an empty body.
    void setDefaultReply(RawHttpReply reply);

    //! \return The finished requests (whole body read, or connection ended), in arrival order.
    std::vector<RawHttpRequest> requests() const;
    //! Waits at most `timeoutMs` until `count` requests have finished.
    //! \return Whether they have.
    bool waitForRequests(std::size_t count, int timeoutMs) const;

    //! \return How many connections the server has accepted so far, with a request or not.
    std::size_t acceptedConnections() const;

    //! \return How each Endless answer ended, in the order they ended.
    std::vector<EndlessAnswerEnd> endlessAnswers() const;
    //! Waits at most `timeoutMs` until `count` Endless answers have ended.
    //! \return Whether they have.
    bool waitForEndlessAnswers(std::size_t count, int timeoutMs) const;

    //! Stops accepting, ends every held connection and joins the server's threads.
    void stop();

private:
    void acceptLoop();
    void serve(int connection);
    RawHttpReply nextReply();
    bool pause(std::chrono::milliseconds duration) const;
    void finish(RawHttpRequest request);
    void sendEndless(int connection, const RawHttpReply& reply);

    int port_ = 0;
    std::optional<LoopbackSocket> listener_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_;
    std::deque<RawHttpReply> script_;
    RawHttpReply defaultReply_;
    std::vector<RawHttpRequest> requests_;
    std::vector<EndlessAnswerEnd> endlessEnds_;
    std::list<std::thread> connections_;
    std::size_t accepted_ = 0;
    std::thread acceptor_;
    bool stopped_ = false;
};

} // namespace kelo::test
