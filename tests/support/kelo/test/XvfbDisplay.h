#pragma once

#include "kelo/test/ChildProcess.h"
#include "kelo/test/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::test {

//! An X window id as xdotool prints it.
using WindowId = unsigned long;

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

//! A virtual X display (Xvfb :N -screen 0 1280x800x24 -nolisten tcp -noreset) on a display number
//! no other server uses, with helpers that drive windows through xdotool and take screenshots with
//! ImageMagick. Every helper waits a bounded time; a missing tool fails with the name of its Debian
//! package. Stops Xvfb in the destructor.
class XvfbDisplay {
public:
    //! Starts Xvfb and waits until it accepts clients.
    //! \throw std::runtime_error when Xvfb is missing or does not come up.
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    //! \return ":N".
    const std::string& display() const { return display_; }
    //! \return {DISPLAY=display()}, to add to a program's environment.
    Environment environment() const;
    //! \return What Xvfb wrote to its standard error so far, for failure messages.
    std::string serverLog() const;

    //! Waits at most `timeoutMs` for a visible window whose title contains `titleSubstring`
    //! (plain text, not a pattern).
    //! \return Its id, or nothing when none appeared.
    std::optional<WindowId> findWindow(std::string_view titleSubstring, int timeoutMs) const;
    //! Waits at most `timeoutMs` until no visible window's title contains `titleSubstring`.
    //! \return Whether none is left.
    bool waitForNoWindow(std::string_view titleSubstring, int timeoutMs) const;
    //! \return The window's position and size.
    //! \throw std::runtime_error when xdotool cannot tell (e.g. the window is gone).
    WindowGeometry windowGeometry(WindowId window) const;
    //! \return The window's title.
    std::string windowName(WindowId window) const;

    //! Focuses the window and presses a key (xdotool key names: "Return", "Escape", "ctrl+a").
    void pressKey(WindowId window, std::string_view key) const;
    //! Clicks the left button at (x, y) relative to the window's top-left corner.
    void click(WindowId window, int x, int y) const;
    //! Focuses the window and types the text (UTF-8).
    void typeText(WindowId window, std::string_view text) const;
    //! Saves the whole screen as a PNG file.
    void screenshot(const std::filesystem::path& pngFile) const;

private:
    std::string xdotool(std::vector<std::string> arguments) const;
    void waitForFirstClient(std::chrono::steady_clock::time_point deadline);

    TempFolder folder_;
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

} // namespace kelo::test
