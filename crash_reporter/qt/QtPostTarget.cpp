/*
 * Turns posts from any thread into Qt events for one receiver; the shared lock keeps a post from
 * queueing after detach.
 */
#include "QtPostTarget.h"

#include <QCoreApplication>

namespace kelo::crash {

QEvent::Type PostedMessageEvent::eventType() {
    // Registered once, on first use; every later call returns the same type.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void QtPostTarget::post(std::uint32_t message, std::int32_t first, std::int32_t second) {
    std::lock_guard lock(m_lock);
    if (m_receiver) {
        QCoreApplication::postEvent(m_receiver, new PostedMessageEvent(message, first, second));
    }
}

void QtPostTarget::detach() {
    std::lock_guard lock(m_lock);
    m_receiver = nullptr;
}

} // namespace kelo::crash
