#pragma once

#include <string>

namespace kelo::platform {

//! The icon a notice shows beside its text.
enum class NoticeIcon { None, Error };

//! Shows a modal notice with one OK button and no owner window, and returns when
//! it is dismissed. Used by programs that have no toolkit of their own.
//!
//! On POSIX the notice always goes to standard error as "caption: text". When a
//! display is set and a desktop dialog tool (zenity, kdialog or xmessage) is
//! installed, it is also shown through that tool, and the call waits for it. The tools
//! show NoticeIcon::Error as their error box; they have no box without an icon, so
//! NoticeIcon::None gets their plain message box (xmessage shows no icon at all).
//! Test builds only (KELO_TEST_SEAMS): when the environment variable KELO_NOTICE_LOG
//! names a file, each notice is appended to it as one line "caption<TAB>text" and no
//! window is shown.
void showNotice(const std::string& caption, const std::string& text, NoticeIcon icon);

} // namespace kelo::platform
