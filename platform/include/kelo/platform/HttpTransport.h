#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelo::platform {

//! Why a transfer ended.
enum class HttpFailure {
    none,        //!< the whole answer arrived, whatever its status below 400
    errorStatus, //!< a status of 400 or above: ended at its header, no byte of its body kept
    tooLong,     //!< the answer announced or sent more than its bound
    deadline,    //!< no complete answer within its deadline
    stalled,     //!< nothing arrived for the stall timeout while the consumer took bytes
    aborted,     //!< the consumer ended it
    connection,  //!< no connection, or the connection ended before the answer did
    tls,         //!< the server's certificate or the handshake failed
    other,
};

//! One GET request and the bounds its answer must keep.
struct HttpRequest {
    //! The encoded URL, sent as it is; only http and https are taken.
    std::string url;
    //! The answer's body may not be longer: a longer announced or received body ends it.
    std::int64_t maxBytes = 0;
    //! The whole answer must have arrived within this time from the request.
    std::chrono::milliseconds deadline{60000};
    //! A transfer that receives nothing for this long ends, except while the consumer leaves
    //! its bytes untaken; zero: no stall timeout.
    std::chrono::milliseconds stallTimeout{0};
    //! Received bytes held for the consumer before the transfer pauses until it takes them.
    std::int64_t bufferBytes = 1 << 20;
    //! Sent before every request still waiting for a connection, on a connection of its own
    //! when all are taken: an answer the consumer needs before those it asked for earlier.
    bool urgent = false;
};

//! One answer as it arrives. Its events come from the event loop, never from inside a call of
//! the consumer. Destroying it ends the transfer without further events.
class HttpTransfer {
public:
    struct Events {
        std::function<void()> headerArrived; //!< the status and Content-Length are known
        std::function<void()> bytesArrived;  //!< takeBytes() has something new
        std::function<void()> finished;      //!< failure() says how; always the last event
    };

    virtual ~HttpTransfer() = default;

    //! \return the answer's status, or 0 before its header arrived.
    virtual int status() const = 0;
    //! \return the announced length of the body, when the header named one.
    virtual std::optional<std::int64_t> contentLength() const = 0;
    //! \return the body bytes received and not yet taken, at most about bufferBytes: while
    //! they are not taken, the transfer receives nothing more.
    virtual std::string takeBytes() = 0;
    //! \return how many body bytes came off the network so far, taken or not.
    virtual std::int64_t receivedBytes() const = 0;
    //! Sets how many untaken bytes the transfer holds before it pauses.
    virtual void setBufferBytes(std::int64_t bytes) = 0;
    //! \return whether the transfer ended; failure() then says how.
    virtual bool isFinished() const = 0;
    virtual HttpFailure failure() const = 0;
    //! Ends the transfer as aborted; finished follows. Nothing happens once it finished.
    virtual void abort() = 0;
};

//! Settings of a transport, fixed for its life.
struct HttpTransportSettings {
    //! Connections kept open to one server. Requests beyond them wait for a free one and get
    //! it in the order they were made, so a paused answer never keeps an earlier request
    //! waiting.
    int connectionsPerServer = 6;
    //! A file of PEM certificate authorities trusted besides the system's, or empty.
    std::string certificateAuthorityFile;
};

//! HTTP GET on the caller's event loop: kept-alive connections to each server, requests
//! sent ahead on them, server certificates and names always checked, no redirect followed,
//! no proxy. Every answer is bounded in size, time and memory.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;

    //! Sends \p request; \p events tell how its answer comes.
    virtual std::unique_ptr<HttpTransfer> get(const HttpRequest& request,
                                              HttpTransfer::Events events) = 0;
    //! Opens up to \p count connections to the server of \p url for later requests, without
    //! sending any, so that their set-up is out of the way of the first requests.
    virtual void openConnections(const std::string& url, int count) = 0;

    //! \return the platform's transport; it must be used on the thread that creates it.
    static std::unique_ptr<HttpTransport> create(const HttpTransportSettings& settings);
};

} // namespace kelo::platform
