#include "kelo/platform/InstalledVersionStore.h"

#include "WideText.h"

#include <windows.h>

namespace kelo::platform {

namespace {

// The launcher's native settings store for the organization "Orvent" and the application
// "Kelo"; the group "version" is a sub-key, the key a value of it.
constexpr wchar_t kApplicationKey[] = L"SOFTWARE\\Orvent\\Kelo";
constexpr wchar_t kGroup[] = L"version";
constexpr wchar_t kValue[] = L"current_version";

} // namespace

std::string installedVersionStorePath() {
    return "HKEY_CURRENT_USER\\SOFTWARE\\Orvent\\Kelo";
}

bool writeInstalledVersion(const std::string& version) {
    // The application key belongs to the installation: when it is missing nothing is
    // written, and it is never created here.
    HKEY application = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kApplicationKey, 0, KEY_ALL_ACCESS, &application) !=
        ERROR_SUCCESS)
        return false;
    HKEY group = nullptr;
    LSTATUS status = ::RegCreateKeyExW(application, kGroup, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_SET_VALUE, nullptr, &group, nullptr);
    if (status == ERROR_SUCCESS) {
        const std::wstring text = detail::utf8ToWide(version);
        status =
            ::RegSetValueExW(group, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(group);
    }
    ::RegCloseKey(application);
    return status == ERROR_SUCCESS;
}

std::optional<std::string> readInstalledVersion() {
    const std::wstring path = std::wstring(kApplicationKey) + L"\\" + kGroup;
    DWORD size = 0;
    // A list (REG_MULTI_SZ) or any other type is no single text.
    if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), kValue, RRF_RT_REG_SZ, nullptr, nullptr,
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), kValue, RRF_RT_REG_SZ, nullptr, text.data(),
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcsnlen(text.c_str(), size / sizeof(wchar_t)));
    return detail::wideToUtf8(text);
}

} // namespace kelo::platform
