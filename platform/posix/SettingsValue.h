#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelo::platform::detail {

// The value syntax of the launcher's native settings files (Qt's INI format).

// \return \p text (UTF-8) as a quoted value that the settings reader reads back as
// exactly this text, whatever it holds (commas, quotes, backslashes, control bytes).
std::string encodeSettingsText(const std::string& text);

// \return the text of a raw value (what follows "="), or nothing when the reader
// would not take it as one text (a list, or a typed value).
std::optional<std::string> decodeSettingsText(std::string_view raw);

} // namespace kelo::platform::detail
