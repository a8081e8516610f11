#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelo::test {

//! Header lines in the order they were sent: name and trimmed value.
using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

//! \return the header lines of a message head (everything before the blank line), skipping
//! its first line, the request or status line.
HttpHeaderList parseHeaderLines(std::string_view head);

//! \return \p text without leading and trailing blanks and tabs.
std::string trimBlanks(std::string_view text);

//! \return the value of the first header called \p name (compared ignoring case), or nothing.
std::optional<std::string> findHeader(const HttpHeaderList& headers, std::string_view name);

} // namespace kelo::test
