/*
 * Forwards posts to one window with PostMessage; post and detach share a lock, so no post reaches
 * the window once detach has returned.
 */
#include "Win32PostTarget.h"

namespace kelo::crash {

void Win32PostTarget::post(std::uint32_t message, std::int32_t first, std::int32_t second) {
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_window != nullptr) {
        ::PostMessageW(m_window, message, static_cast<WPARAM>(static_cast<std::uint32_t>(first)),
                       static_cast<LPARAM>(second));
    }
}

void Win32PostTarget::detach() {
    const std::lock_guard<std::mutex> guard(m_lock);
    m_window = nullptr;
}

} // namespace kelo::crash
