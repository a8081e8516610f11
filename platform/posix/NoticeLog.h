#pragma once

#include <string>

namespace kelo::platform::detail {

//! Test builds only: appends "caption<TAB>text" to the file that KELO_NOTICE_LOG names.
//! \return whether the notice went to that log (then no window is shown); always false
//! in the shipped programs, which read no variable of their own.
bool writeToNoticeLog(const std::string& caption, const std::string& text);

} // namespace kelo::platform::detail
