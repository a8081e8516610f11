/*
 * Drives libcurl's multi interface from the Qt event loop. watchSocket gives each socket libcurl
 * names a read and a write notifier, scheduleTimeout keeps one single-shot timer, and both lead to
 * act(), which runs curl_multi_socket_action and then collects finished requests. Transfers enter
 * through start() into a first-come queue, admitWaiting moves them to running up to
 * connectionsPerServer, and stop() frees a place. Preopened sockets reach libcurl through
 * openSocket and are marked connected in socketOptions.
 */
#include "CurlHttpTransport.h"

#include "CurlHttpTransfer.h"

#include <QSocketNotifier>
#include <QUrl>

namespace kelo::platform {

namespace {

// Large reads: a large file's bytes come in few callbacks.
constexpr long kReadBytes = 256 * 1024;

// The notifiers of one socket that libcurl watches.
struct SocketWatch {
    QSocketNotifier* read;
    QSocketNotifier* write;
};

// One of them may be the notifier whose signal is being handled: they go once that is over.
void retire(SocketWatch* watch) {
    // Disabled at once so the dropped socket no longer reaches act(), while deleteLater frees them
    // after the current signal returns.
    for (QSocketNotifier* notifier : {watch->read, watch->write}) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    delete watch;
}

} // namespace

std::unique_ptr<HttpTransport> HttpTransport::create(const HttpTransportSettings& settings) {
    return std::make_unique<CurlHttpTransport>(settings);
}

CurlHttpTransport::CurlHttpTransport(const HttpTransportSettings& settings)
    : settings(settings), multi(curl_multi_init()) {
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &CurlHttpTransport::watchSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &CurlHttpTransport::scheduleTimeout);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    // One more than the requests let through, for an urgent one.
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                      long{settings.connectionsPerServer + 1});
    // Sets libcurl's cache of open connections; for example, connectionsPerServer 4 keeps up to 8.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, long{settings.connectionsPerServer * 2});
    timeout.setSingleShot(true);
    // A timer run tells libcurl that its time-out is due, rather than a socket event.
    QObject::connect(&timeout, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlHttpTransport::~CurlHttpTransport() {
    // Transfers still running belong to their consumers; they no longer reach libcurl.
    for (CurlHttpTransfer* transfer : running)
        curl_multi_remove_handle(multi, transfer->handle());
    // With every handle removed, curl_multi_cleanup has no transfer left to touch.
    running.clear();
    waiting.clear();
    curl_multi_cleanup(multi);
}

std::unique_ptr<HttpTransfer> CurlHttpTransport::get(const HttpRequest& request,
                                                     HttpTransfer::Events events) {
    return std::make_unique<CurlHttpTransfer>(*this, request, std::move(events));
}

void CurlHttpTransport::openConnections(const std::string& url, int count) {
    const QUrl parsed(QString::fromStdString(url));
    const bool encrypted = parsed.scheme() == QLatin1String("https");
    // port() gives the default only when the url names none: 443 for https, 80 otherwise.
    preopened.open(parsed.host().toStdString(), parsed.port(encrypted ? 443 : 80), count);
}

void CurlHttpTransport::prepare(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so a 3xx status reaches the transfer's header event as it is.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // No proxy, whatever the environment says: the launcher's requests go straight out.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.certificateAuthorityFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, settings.certificateAuthorityFile.c_str());
    // One request at a time on each connection: a paused answer then holds only its own.
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReadBytes);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &CurlHttpTransport::openSocket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, &CurlHttpTransport::socketOptions);
    curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, this);
}

void CurlHttpTransport::start(CurlHttpTransfer* transfer, bool urgent) {
    if (urgent)
        waiting.push_front(transfer);
    else
        waiting.push_back(transfer);
    admitWaiting();
    // If admitWaiting left an urgent transfer queued because every place is taken, it is added
    // anyway, on the extra connection per server that the multi handle allows.
    if (urgent && !waiting.empty() && waiting.front() == transfer) {
        waiting.pop_front();
        running.insert(transfer);
        curl_multi_add_handle(multi, transfer->handle());
    }
}

void CurlHttpTransport::stop(CurlHttpTransfer* transfer) {
    // A running transfer frees a place for the next waiting one, while a queued one only leaves
    // the queue.
    if (running.erase(transfer) > 0) {
        curl_multi_remove_handle(multi, transfer->handle());
        admitWaiting();
    } else {
        std::erase(waiting, transfer);
    }
}

void CurlHttpTransport::admitWaiting() {
    // For example, with connectionsPerServer 2, one running and three waiting, one is admitted and
    // two stay queued.
    while (!waiting.empty() && std::ssize(running) < settings.connectionsPerServer) {
        CurlHttpTransfer* next = waiting.front();
        waiting.pop_front();
        running.insert(next);
        curl_multi_add_handle(multi, next->handle());
    }
}

void CurlHttpTransport::actSoon() {
    // A zero timeout makes act() run with CURL_SOCKET_TIMEOUT on the next loop pass.
    timeout.start(0);
}

int CurlHttpTransport::watchSocket(CURL*, curl_socket_t socket, int what, void* self, void* watch) {
    auto* transport = static_cast<CurlHttpTransport*>(self);
    auto* watching = static_cast<SocketWatch*>(watch);
    // Its notifiers are retired and the assigned pointer cleared, so a later watch of the same
    // socket number starts fresh.
    if (what == CURL_POLL_REMOVE) {
        if (watching)
            retire(watching);
        curl_multi_assign(transport->multi, socket, nullptr);
        return 0;
    }
    // The SocketWatch is stored with curl_multi_assign and comes back as watch on later calls, so
    // notifiers are made once per socket.
    if (!watching) {
        watching = new SocketWatch{new QSocketNotifier(socket, QSocketNotifier::Read),
                                   new QSocketNotifier(socket, QSocketNotifier::Write)};
        QObject::connect(watching->read, &QSocketNotifier::activated,
                         [transport, socket] { transport->act(socket, CURL_CSELECT_IN); });
        QObject::connect(watching->write, &QSocketNotifier::activated,
                         [transport, socket] { transport->act(socket, CURL_CSELECT_OUT); });
        curl_multi_assign(transport->multi, socket, watching);
    }
    // Each call sets both directions, turning off whichever one libcurl no longer wants.
    watching->read->setEnabled(what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    watching->write->setEnabled(what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
    return 0;
}

int CurlHttpTransport::scheduleTimeout(CURLM*, long ms, void* self) {
    auto* transport = static_cast<CurlHttpTransport*>(self);
    // A negative ms means libcurl wants no time-out.
    if (ms < 0)
        transport->timeout.stop();
    else
        transport->timeout.start(static_cast<int>(ms));
    return 0;
}

curl_socket_t CurlHttpTransport::openSocket(void* self, curlsocktype purpose,
                                            curl_sockaddr* address) {
    auto* transport = static_cast<CurlHttpTransport*>(self);
    // Only the connection socket itself may come from the pool, and one taken from it is noted for
    // socketOptions.
    if (purpose == CURLSOCKTYPE_IPCXN) {
        const int fd = transport->preopened.take(&address->addr, address->addrlen);
        if (fd >= 0) {
            transport->handedOut.insert(fd);
            return fd;
        }
    }
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd >= 0 ? fd : CURL_SOCKET_BAD;
}

int CurlHttpTransport::socketOptions(void* self, curl_socket_t socket, curlsocktype) {
    auto* transport = static_cast<CurlHttpTransport*>(self);
    // erase both tests for the note and clears it, so a preopened socket skips libcurl's connect
    // only once.
    return transport->handedOut.erase(socket) > 0 ? CURL_SOCKOPT_ALREADY_CONNECTED
                                                  : CURL_SOCKOPT_OK;
}

void CurlHttpTransport::act(curl_socket_t socket, int events) {
    int stillRunning = 0;
    // stillRunning goes unused, since finished requests are found through curl_multi_info_read.
    curl_multi_socket_action(multi, socket, events, &stillRunning);
    collectFinished();
}

void CurlHttpTransport::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CurlHttpTransfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode result = message->data.result;
        // The transfer is taken off the transport before finish(), so its place goes to a waiting
        // request.
        stop(transfer);
        transfer->finish(result);
    }
}

} // namespace kelo::platform
