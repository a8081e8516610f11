#pragma once

#include "PostTarget.h"

#include <QEvent>
#include <QObject>

#include <mutex>

namespace kelo::crash {

//! A message posted to a dialog window, delivered on the window's thread.
class PostedMessageEvent : public QEvent {
public:
    static QEvent::Type eventType();

    PostedMessageEvent(std::uint32_t message, std::int32_t first, std::int32_t second)
        : QEvent(eventType()), message(message), first(first), second(second) {}

    const std::uint32_t message;
    const std::int32_t first;
    const std::int32_t second;
};

//! Posts to a QObject through the application's event queue, from any thread. Once
//! detached (the window is going), posts are dropped, like posts to a destroyed window.
class QtPostTarget final : public PostTarget {
public:
    explicit QtPostTarget(QObject* receiver) : m_receiver(receiver) {}

    void post(std::uint32_t message, std::int32_t first, std::int32_t second) override;
    void detach();

private:
    std::mutex m_lock;
    QObject* m_receiver;
};

} // namespace kelo::crash
