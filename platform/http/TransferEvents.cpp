/*
 * Batches a transfer's header, bytes and finish notices behind one zero-interval timer, so
 * consumer callbacks run from the event loop. The tell methods only raise a flag and arm the
 * timer. deliver() clears each flag before calling its event and checks the shared alive flag
 * afterwards, since any call may destroy this object.
 */
#include "TransferEvents.h"

namespace kelo::platform {

TransferEvents::TransferEvents(HttpTransfer::Events transferEvents)
    : events(std::move(transferEvents)) {
    delivery.setSingleShot(true);
    delivery.setInterval(0);
    QObject::connect(&delivery, &QTimer::timeout, [this] { deliver(); });
}

TransferEvents::~TransferEvents() {
    *alive = false;
}

void TransferEvents::tellHeader() {
    headerToTell = true;
    deliverSoon();
}

void TransferEvents::tellBytes() {
    bytesToTell = true;
    deliverSoon();
}

void TransferEvents::tellFinished() {
    finishToTell = true;
    deliverSoon();
}

void TransferEvents::deliverSoon() {
    if (!delivery.isActive())
        delivery.start();
}

// Each event is called from a copy: it may destroy this object, its events with it.
void TransferEvents::deliver() {
    const std::shared_ptr<bool> stillHere = alive;
    if (headerToTell) {
        headerToTell = false;
        if (const auto tell = events.headerArrived)
            tell();
        if (!*stillHere)
            return;
    }
    if (bytesToTell) {
        bytesToTell = false;
        if (const auto tell = events.bytesArrived)
            tell();
        if (!*stillHere)
            return;
    }
    // A callback that told header or bytes again has re-armed the timer, so finish waits for that
    // run and stays last.
    if (finishToTell && !headerToTell && !bytesToTell) {
        finishToTell = false;
        if (const auto tell = events.finished)
            tell();
    }
}

} // namespace kelo::platform
