#pragma once

#include "DialogTemplate.h"
#include "PostTarget.h"

#include <memory>
#include <string>

namespace kelo::crash {

class DialogHandler;

// Command ids and answers of dialogs and message boxes.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Notification codes that come with a command.
inline constexpr int BN_CLICKED = 0;
inline constexpr int EN_SETFOCUS = 0x0100;
inline constexpr int EN_KILLFOCUS = 0x0200;
inline constexpr int EN_CHANGE = 0x0300;
inline constexpr int EN_MAXTEXT = 0x0501;

//! A rectangle in screen pixels.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

enum class BoxButtons { Ok, YesNo };
enum class BoxIcon { Information, Warning, Error, Question };

//! The window a dialog's logic runs in: it lays out one template, reports what happens to
//! the handler (DialogHandler), and offers the operations below. All of it is used on the
//! dialog's thread, except postTarget(), whose target any thread may post to.
class DialogHost {
public:
    virtual ~DialogHost() = default;

    //! Shows the window modally, with \p handler receiving its events, until endDialog()
    //! or postQuit(). \return the result given to endDialog().
    virtual int runModal(DialogHandler& handler) = 0;
    //! Runs \p child modally over this window. \return its result.
    virtual int runChildDialog(const DialogTemplate& child, DialogHandler& handler) = 0;
    //! Ends the modal loop with \p result once the current handler returns.
    virtual void endDialog(int result) = 0;
    //! Ends every modal loop of the window, child dialogs included.
    virtual void postQuit() = 0;

    // Controls, by id. Texts the program sets are UTF-8.
    virtual void setItemText(int id, const std::string& text) = 0;
    //! \return what the user typed, in the local 8-bit encoding, line breaks as CR LF.
    virtual std::string itemLocalText(int id) const = 0;
    virtual void enableItem(int id, bool enabled) = 0;
    virtual void showItem(int id, bool shown) = 0;
    virtual void setChecked(int id, bool checked) = 0;
    virtual bool isChecked(int id) const = 0;
    virtual void setProgress(int id, int position) = 0;
    //! Limits an edit to \p bytes of the local 8-bit encoding; input beyond the limit is
    //! refused and reported as the command EN_MAXTEXT.
    virtual void setTextLimit(int id, int bytes) = 0;

    // The window.
    virtual ScreenRect windowRect() const = 0;
    virtual ScreenRect itemWindowRect(int id) const = 0;
    //! Sets the window's outer size without moving it.
    virtual void resizeWindow(int width, int height) = 0;
    //! Appends a separator and an item to the window menu; choosing it arrives as
    //! OnSysCommand(\p commandId). \return false when the window has no such menu.
    virtual bool appendSystemMenuItem(int commandId, const std::string& text) = 0;
    //! Sets the window's big and small icon to the icon resource \p resourceId.
    virtual void setIcon(int resourceId) = 0;

    // Timers and messages.
    //! Delivers OnTimer(\p id) every \p periodMs until killTimer(\p id).
    virtual void startTimer(unsigned id, int periodMs) = 0;
    //! Stops timer \p id; ticks not yet delivered are dropped.
    virtual void killTimer(unsigned id) = 0;
    //! \return the window's message queue, for other threads; posts arrive as
    //! OnPostedMessage and are dropped once the window is gone.
    virtual std::shared_ptr<PostTarget> postTarget() = 0;

    //! Shows a modal message box. \p owned: over this window, else on its own.
    //! \return IDOK, IDYES or IDNO.
    virtual int messageBox(const std::string& text, const std::string& caption, BoxButtons buttons,
                           BoxIcon icon, bool owned = true) = 0;
};

} // namespace kelo::crash
