#pragma once

#include "StagingFolderPlan.h"

#include <kelo/platform/HttpTransport.h>

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class DownloadPlan;
struct NetworkLimits;

//! One answer of the server; its address names it when it passes a bound.
struct UpdateAnswer {
    QUrl url;
    qint64 maxBytes = 0;
    qint64 bufferBytes = 0;
    std::chrono::milliseconds deadline{0};
    quint64 serial = 0;
    //! Its end was told while it waited its turn.
    bool finished = false;
    std::unique_ptr<kelo::platform::HttpTransfer> transfer;
};

//! The requests of one update on the connection pool: any one answer asked for now, and the
//! files' requests sent ahead of their turn, in list order, so that no file waits a round
//! trip for its request. An answer sent ahead holds only a small buffer until its turn, and
//! all of them together a bounded amount, so a large file being written never makes the
//! ones behind it pile up in memory.
class RequestWindow {
public:
    //! What an answer sent ahead may hold in memory before it waits for its turn: its whole
    //! file when small, so a run of small files arrives while a large one is written.
    static constexpr qint64 aheadBufferBytes = 256 * 1024;

    struct Events {
        std::function<void(UpdateAnswer*)> bytesArrived;
        std::function<void(UpdateAnswer*)> ended;
    };

    //! \p connectionsPerServer connections to one server; at most \p requestsInFlight
    //! requests out at once, the answer being written included.
    RequestWindow(int connectionsPerServer, int requestsInFlight, Events events);
    //! The answers go before the transport, and with them their events.
    ~RequestWindow();
    RequestWindow(const RequestWindow&) = delete;
    RequestWindow& operator=(const RequestWindow&) = delete;

    //! Asks for \p url now; \p urgent goes out before requests waiting for a connection.
    std::unique_ptr<UpdateAnswer> request(const QUrl& url, qint64 maxBytes,
                                          std::chrono::milliseconds deadline, qint64 bufferBytes,
                                          std::chrono::milliseconds stallTimeout = {},
                                          bool urgent = false);
    //! Opens up to \p count more connections to \p server with nothing requested on them.
    void openConnections(const QUrl& server, int count);

    //! A new run through \p plan's entries: none sent, no staging sub-folder claimed.
    void restart();
    //! Sends the requests of the "+" entries after those sent, in list order, until
    //! requestsInFlight are out or their answers could hold the budget; the first entry's
    //! request always goes out. The list's last entry is never fetched.
    void fill(DownloadPlan& plan, const QString& addMarker, const NetworkLimits& limits);
    //! \return the oldest request sent ahead, or nothing.
    std::unique_ptr<UpdateAnswer> takeNext();
    //! Drops every request sent ahead.
    void clear();

private:
    int requestsInFlight_;
    Events events_;
    //! Outlives every answer.
    std::unique_ptr<kelo::platform::HttpTransport> transport_;
    quint64 answersMade_ = 0;
    //! A request sent ahead and not yet read, with its entry's index.
    struct AheadRequest {
        qsizetype index;
        std::unique_ptr<UpdateAnswer> answer;
    };
    std::deque<AheadRequest> ahead_;
    //! The first entry not yet requested.
    qsizetype nextToRequest_ = 0;
    StagingFolderPlan folderPlan_;
};
