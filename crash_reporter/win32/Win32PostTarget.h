#pragma once

#include "PostTarget.h"

#include <windows.h>

#include <mutex>

namespace kelo::crash {

//! Posts to a dialog window's message queue with PostMessage, from any thread. Once
//! detached (the window is being destroyed), posts are dropped, so a handle that Windows
//! hands to another window later never receives them.
class Win32PostTarget final : public PostTarget {
public:
    explicit Win32PostTarget(HWND window) : m_window(window) {}

    void post(std::uint32_t message, std::int32_t first, std::int32_t second) override;
    //! Drops every later post.
    void detach();

private:
    std::mutex m_lock;
    HWND m_window;
};

} // namespace kelo::crash
