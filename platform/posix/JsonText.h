#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelo::platform::detail {

// \return the text of the string member \p name of the JSON object \p json, or
// nothing when \p json is no valid object or has no such string member.
std::optional<std::string> jsonStringMember(std::string_view json, std::string_view name);

} // namespace kelo::platform::detail
