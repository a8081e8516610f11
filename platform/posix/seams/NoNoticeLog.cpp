/*
 * Takes no notice: always reports that nothing was written, whatever the caption and text.
 */
#include "../NoticeLog.h"

namespace kelo::platform::detail {

bool writeToNoticeLog(const std::string&, const std::string&) {
    return false;
}

} // namespace kelo::platform::detail
