#include "kelo/platform/ProfileFile.h"

#include "ProfileNumber.h"

#include "AsciiCase.h"
#include "FileContent.h"
#include "IniText.h"
#include "kelo/platform/FileSystem.h"

#include <optional>

namespace kelo::platform {

namespace {

ini::NameMatch ignoringCase(const std::string& name) {
    return [name](std::string_view candidate) {
        return detail::equalsIgnoringAsciiCase(candidate, name);
    };
}

std::optional<std::string> profileValue(const std::string& section, const std::string& key,
                                        const std::string& path) {
    const auto text = detail::readWholeFile(path);
    if (!text)
        return std::nullopt;
    const auto raw = ini::findValue(*text, ignoringCase(section), ignoringCase(key));
    if (!raw)
        return std::nullopt;
    std::string_view value = ini::trimmed(*raw);
    // One pair of enclosing quotes is not part of the value.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

} // namespace

int profileInt(const std::string& section, const std::string& key, int defaultValue,
               const std::string& path) {
    const auto value = profileValue(section, key, path);
    if (!value)
        return defaultValue;
    return detail::profileNumber(std::string_view(*value), defaultValue);
}

std::string profileString(const std::string& section, const std::string& key,
                          const std::string& defaultValue, const std::string& path) {
    return profileValue(section, key, path).value_or(defaultValue);
}

bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path) {
    // Anything that would end the line or the name would corrupt the file.
    if (section.empty() || key.empty() || !detail::fitsOnOneProfileLine(section) ||
        !detail::fitsOnOneProfileLine(key) || !detail::fitsOnOneProfileLine(value) ||
        section.find(']') != std::string::npos || key.find('=') != std::string::npos ||
        ini::trimmed(key).empty())
        return false;
    // A link in its place is never written through (it could name any of the user's files).
    std::string text;
    if (const auto existing = detail::readWholeFile(path, detail::Links::Refuse))
        text = *existing;
    else if (pathExists(path))
        return false; // present but unreadable: never replace what we cannot keep
    const std::string updated =
        ini::withValue(text, ignoringCase(section), section, ignoringCase(key), key, value, false);
    return detail::replaceFileContent(path, updated, detail::Links::Refuse);
}

} // namespace kelo::platform
