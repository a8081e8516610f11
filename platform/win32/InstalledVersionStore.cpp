#include "kelo/platform/InstalledVersionStore.h"

#include "WideText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <windows.h>

namespace kelo::platform {

namespace {

// The launcher's native settings store for the organization "Orvent" and the application
// "Kelo"; the group "version" is a sub-key, the key a value of it.
constexpr wchar_t kApplicationKey[] = L"SOFTWARE\\Orvent\\Kelo";
constexpr wchar_t kGroup[] = L"version";
constexpr wchar_t kValue[] = L"current_version";
constexpr wchar_t kSequenceValue[] = L"update_sequence";
constexpr wchar_t kSeenSequenceValue[] = L"seen_sequence";
constexpr wchar_t kRolloutNumberValue[] = L"rollout_number";

// Sets one text value of the version group, flushed to disk: the update's journal, deleted once
// the version is recorded, must not go before the value is durable. The application key
// belongs to the installation: when it is missing nothing is written, and it is never created
// here. \return whether the value was set and flushed.
bool setGroupText(const wchar_t* name, const std::wstring& text) {
    HKEY application = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kApplicationKey, 0, KEY_ALL_ACCESS, &application) !=
        ERROR_SUCCESS)
        return false;
    HKEY group = nullptr;
    LSTATUS status = ::RegCreateKeyExW(application, kGroup, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_SET_VALUE, nullptr, &group, nullptr);
    if (status == ERROR_SUCCESS) {
        status =
            ::RegSetValueExW(group, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        if (status == ERROR_SUCCESS)
            status = ::RegFlushKey(group);
        ::RegCloseKey(group);
    }
    ::RegCloseKey(application);
    return status == ERROR_SUCCESS;
}

// \return the text value \p name of the version group, or nothing when it is missing or of
// another type.
std::optional<std::wstring> groupText(const wchar_t* name) {
    const std::wstring path = std::wstring(kApplicationKey) + L"\\" + kGroup;
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr,
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(),
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcsnlen(text.c_str(), size / sizeof(wchar_t)));
    return text;
}

std::optional<std::uint64_t> groupNumber(const wchar_t* name) {
    const std::optional<std::wstring> text = groupText(name);
    if (!text || text->empty())
        return std::nullopt;
    std::uint64_t number = 0;
    for (const wchar_t c : *text) {
        if (c < L'0' || c > L'9' || number > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - L'0');
    }
    return number;
}

} // namespace

std::string installedVersionStorePath() {
    return "HKEY_CURRENT_USER\\SOFTWARE\\Orvent\\Kelo";
}

bool writeInstalledVersion(const std::string& version) {
    return setGroupText(kValue, detail::utf8ToWide(version));
}

std::optional<std::string> readInstalledVersion() {
    // A list (REG_MULTI_SZ) or any other type is no single text.
    const std::optional<std::wstring> text = groupText(kValue);
    if (!text)
        return std::nullopt;
    return detail::wideToUtf8(*text);
}

bool writeUpdateSequence(std::uint64_t sequence) {
    // The sequence guards against replays: it must be on disk before the update counts.
    return setGroupText(kSequenceValue, std::to_wstring(sequence));
}

std::optional<std::uint64_t> readUpdateSequence() {
    return groupNumber(kSequenceValue);
}

bool writeSeenSequence(std::uint64_t sequence) {
    return setGroupText(kSeenSequenceValue, std::to_wstring(sequence));
}

std::optional<std::uint64_t> readSeenSequence() {
    return groupNumber(kSeenSequenceValue);
}

bool writeRolloutNumber(const std::string& hex) {
    return setGroupText(kRolloutNumberValue, detail::utf8ToWide(hex));
}

std::optional<std::string> readRolloutNumber() {
    const std::optional<std::wstring> text = groupText(kRolloutNumberValue);
    if (!text || text->empty())
        return std::nullopt;
    return detail::wideToUtf8(*text);
}

} // namespace kelo::platform
