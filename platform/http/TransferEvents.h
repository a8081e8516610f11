#pragma once

#include "kelo/platform/HttpTransport.h"

#include <QTimer>

#include <memory>

namespace kelo::platform {

//! Delivers a transfer's events from a zero timer, never from inside the network library or a
//! call of the consumer. Events told while one is pending go out together, the header first
//! and the end last. An event may destroy the transfer, and this object with it: nothing is
//! touched after that.
class TransferEvents {
public:
    explicit TransferEvents(HttpTransfer::Events events);
    ~TransferEvents();
    TransferEvents(const TransferEvents&) = delete;
    TransferEvents& operator=(const TransferEvents&) = delete;

    void tellHeader();
    void tellBytes();
    void tellFinished();

private:
    void deliverSoon();
    void deliver();

    HttpTransfer::Events events;
    bool headerToTell = false;
    bool bytesToTell = false;
    bool finishToTell = false;
    QTimer delivery;
    //! Cleared when this object goes, so that a delivery learns that an event destroyed it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace kelo::platform
