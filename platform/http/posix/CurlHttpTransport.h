#pragma once

#include "PreopenedConnections.h"

#include "kelo/platform/HttpTransport.h"

#include <QTimer>

#include <curl/curl.h>

#include <deque>
#include <set>

namespace kelo::platform {

class CurlHttpTransfer;

//! HTTP on libcurl's multi interface, driven by the Qt event loop: a socket notifier for each
//! socket libcurl watches and one timer for its time-outs. libcurl keeps the connections
//! alive; at most connectionsPerServer requests are with it at once, one more when urgent.
class CurlHttpTransport final : public HttpTransport {
public:
    explicit CurlHttpTransport(const HttpTransportSettings& settings);
    ~CurlHttpTransport() override;

    std::unique_ptr<HttpTransfer> get(const HttpRequest& request,
                                      HttpTransfer::Events events) override;
    void openConnections(const std::string& url, int count) override;

    //! Applies the options every request shares to \p handle.
    void prepare(CURL* handle);
    //! Starts \p transfer's request, or queues it until a connection is free; finish()
    //! reports its end.
    void start(CurlHttpTransfer* transfer, bool urgent);
    //! Takes \p transfer's request off the connections, wherever it stands.
    void stop(CurlHttpTransfer* transfer);
    //! Lets libcurl act on what is due, as after a resumed transfer.
    void actSoon();

private:
    static int watchSocket(CURL* handle, curl_socket_t socket, int what, void* self, void* watch);
    static int scheduleTimeout(CURLM* multi, long ms, void* self);
    static curl_socket_t openSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int socketOptions(void* self, curl_socket_t socket, curlsocktype purpose);
    void act(curl_socket_t socket, int events);
    void collectFinished();
    void admitWaiting();

    HttpTransportSettings settings;
    CURLM* multi;
    QTimer timeout;
    std::set<CurlHttpTransfer*> running;
    //! Requests waiting for a connection, in the order they were made. libcurl's own queue
    //! would let a later request take a connection an earlier one waits for: with answers
    //! paused on every connection, the one the consumer waits for would never come.
    std::deque<CurlHttpTransfer*> waiting;
    PreopenedConnections preopened;
    //! Sockets handed out by preopened, until libcurl has taken them as connected.
    std::set<curl_socket_t> handedOut;
};

} // namespace kelo::platform
