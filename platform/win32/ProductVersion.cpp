/*
 * Reads the ProductVersion string of one fixed language block in a file's version resource and
 * returns it as UTF-8. It returns an empty string when the path cannot be converted or when the
 * resource or string is absent.
 */
#include "kelo/platform/ProductVersion.h"

#include "WideText.h"

#include <vector>
#include <windows.h>

namespace kelo::platform {

std::string fileProductVersion(const std::string& path) {
    const auto wide = detail::pathToWide(path);
    if (!wide)
        return {};
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(wide->c_str(), &handle);
    // Zero means the file has no version resource.
    if (size < 1)
        return {};
    std::vector<BYTE> info(size, 0);
    if (!::GetFileVersionInfoW(wide->c_str(), 0, size, info.data()))
        return {};
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(info.data(), L"\\StringFileInfo\\040904e4\\ProductVersion", &value,
                          &length) ||
        value == nullptr)
        return {};
    // The length counts the terminating NUL when there is one.
    std::wstring_view text(static_cast<const wchar_t*>(value), length);
    // Cutting at the first NUL drops a counted terminator.
    if (const std::size_t nul = text.find(L'\0'); nul != std::wstring_view::npos)
        text = text.substr(0, nul);
    return detail::wideToUtf8(text);
}

} // namespace kelo::platform
