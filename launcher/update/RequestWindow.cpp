/*
 * Sends the update's requests on one HTTP transport and keeps the file requests sent ahead of
 * their turn. request() wraps each transfer in an UpdateAnswer whose events reach events_ with
 * that answer's pointer. fill() walks the plan from nextToRequest_ and sends "+" entries while the
 * count and buffer budget allow, and takeNext() hands them out oldest first. restart() begins a
 * new run; clear() only drops what was sent.
 */
#include "RequestWindow.h"

#include "DownloadPlan.h"
#include "NetworkLimits.h"

#include <kelo/platform/TrustStore.h>

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 kSmallestBufferBytes = 16 * 1024;
// What all answers sent ahead may hold together.
constexpr qint64 kAheadBudgetBytes = 2 << 20;

} // namespace

RequestWindow::RequestWindow(int connectionsPerServer, int requestsInFlight, Events events)
    : requestsInFlight_(requestsInFlight), events_(std::move(events)),
      transport_(kelo::platform::HttpTransport::create(
          {connectionsPerServer, kelo::platform::defaultCertificateAuthorityFile()})) {}

RequestWindow::~RequestWindow() {
    ahead_.clear();
}

// Events of an answer sent ahead wait for its turn: the events say which answer they are for.
std::unique_ptr<UpdateAnswer> RequestWindow::request(const QUrl& url, qint64 maxBytes,
                                                     std::chrono::milliseconds deadline,
                                                     qint64 bufferBytes,
                                                     std::chrono::milliseconds stall, bool urgent) {
    auto answer = std::make_unique<UpdateAnswer>();
    answer->url = url;
    answer->maxBytes = maxBytes;
    answer->bufferBytes = bufferBytes;
    answer->deadline = deadline;
    // Pre-incremented, so the first answer made here gets serial 1.
    answer->serial = ++answersMade_;
    UpdateAnswer* made = answer.get();
    kelo::platform::HttpTransfer::Events events;
    // The callbacks carry the raw pointer so the receiver can tell which answer an event is for;
    // the transfer is owned by that answer.
    events.bytesArrived = [this, made] { events_.bytesArrived(made); };
    events.finished = [this, made] { events_.ended(made); };
    answer->transfer = transport_->get({.url = url.toEncoded().toStdString(),
                                        .maxBytes = maxBytes,
                                        .deadline = deadline,
                                        .stallTimeout = stall,
                                        .bufferBytes = bufferBytes,
                                        .urgent = urgent},
                                       std::move(events));
    return answer;
}

void RequestWindow::openConnections(const QUrl& server, int count) {
    transport_->openConnections(server.toEncoded().toStdString(), count);
}

void RequestWindow::restart() {
    ahead_.clear();
    nextToRequest_ = 0;
    folderPlan_ = StagingFolderPlan();
}

void RequestWindow::fill(DownloadPlan& plan, const QString& addMarker,
                         const NetworkLimits& limits) {
    // An answer sent ahead waits for every answer before it, so its deadline adds theirs.
    std::chrono::milliseconds waited(0);
    qint64 buffered = 0;
    for (const AheadRequest& sent : ahead_) {
        waited += limits.deadlineFor(plan.wireBytesOf(sent.index));
        buffered += sent.answer->bufferBytes;
    }
    const qsizetype last = plan.entries().size() - 1;
    // The last entry is never requested; with an empty list last is -1 and nothing is sent.
    while (std::ssize(ahead_) < requestsInFlight_ && nextToRequest_ < last) {
        const stMFTFileInfo& entry = plan.entries().at(nextToRequest_);
        if (entry.action == addMarker) {
            const qint64 size = plan.wireBytesOf(nextToRequest_);
            // A 4 KiB file gets a 16 KiB buffer and a 1 MiB file 256 KiB.
            const qint64 buffer = std::clamp(size, kSmallestBufferBytes, aheadBufferBytes);
            // With nothing ahead the request goes out whatever the budget. The break leaves
            // nextToRequest_ on this entry, so the next fill tries it again.
            if (!ahead_.empty() && buffered + buffer > kAheadBudgetBytes)
                break;
            buffered += buffer;
            // The whole file that may come in place of a patch is asked for the same way.
            const bool newFolder = folderPlan_.claimFolderOf(entry.path);
            waited += limits.deadlineFor(size);
            ahead_.push_back({nextToRequest_, request(plan.requestUrlOf(nextToRequest_, newFolder),
                                                      size, waited, buffer)});
        }
        ++nextToRequest_;
    }
}

std::unique_ptr<UpdateAnswer> RequestWindow::takeNext() {
    if (ahead_.empty())
        return nullptr;
    std::unique_ptr<UpdateAnswer> next = std::move(ahead_.front().answer);
    ahead_.pop_front();
    return next;
}

void RequestWindow::clear() {
    ahead_.clear();
}
