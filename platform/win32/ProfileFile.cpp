#include "kelo/platform/ProfileFile.h"

#include "ProfileNumber.h"

#include "WideText.h"
#include "kelo/platform/MultiByteText.h"

#include <optional>
#include <windows.h>

namespace kelo::platform {

namespace {

// Names and values are local 8-bit text, as the profile functions' ANSI forms take them; the
// file's path is UTF-8, like every path of the layer.
struct WideArguments {
    std::wstring section, key, path;
};

std::optional<WideArguments> wideArguments(const std::string& section, const std::string& key,
                                           const std::string& path) {
    auto wideSection = localToWide(section);
    auto wideKey = localToWide(key);
    auto widePath = detail::pathToWide(path);
    if (!wideSection || !wideKey || !widePath || wideSection->empty() || wideKey->empty())
        return std::nullopt;
    return WideArguments{std::move(*wideSection), std::move(*wideKey), std::move(*widePath)};
}

// \return the value, or nothing when the file, the section or the key is missing.
std::optional<std::wstring> profileValue(const std::string& section, const std::string& key,
                                         const std::string& path) {
    const auto args = wideArguments(section, key, path);
    if (!args)
        return std::nullopt;
    // A default no value can hold (a line break) tells "missing" from "empty".
    constexpr wchar_t missing[] = L"\n";
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD n = ::GetPrivateProfileStringW(
            args->section.c_str(), args->key.c_str(), missing, value.data(),
            static_cast<DWORD>(value.size()), args->path.c_str());
        if (n + 1 < value.size()) {
            value.resize(n);
            break;
        }
        value.resize(value.size() * 2);
    }
    if (value == missing)
        return std::nullopt;
    return value;
}

} // namespace

int profileInt(const std::string& section, const std::string& key, int defaultValue,
               const std::string& path) {
    const auto value = profileValue(section, key, path);
    if (!value)
        return defaultValue;
    return detail::profileNumber(std::wstring_view(*value), defaultValue);
}

std::string profileString(const std::string& section, const std::string& key,
                          const std::string& defaultValue, const std::string& path) {
    const auto value = profileValue(section, key, path);
    if (!value)
        return defaultValue;
    return wideToLocal(*value).value_or(defaultValue);
}

bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& path) {
    // Anything that would end the line or the name would corrupt the file.
    if (!detail::fitsOnOneProfileLine(section) || !detail::fitsOnOneProfileLine(key) ||
        !detail::fitsOnOneProfileLine(value) || section.find(']') != std::string::npos ||
        key.find('=') != std::string::npos)
        return false;
    const auto args = wideArguments(section, key, path);
    const auto wideValue = localToWide(value);
    if (!args || !wideValue)
        return false;
    return ::WritePrivateProfileStringW(args->section.c_str(), args->key.c_str(),
                                        wideValue->c_str(), args->path.c_str()) != FALSE;
}

} // namespace kelo::platform
