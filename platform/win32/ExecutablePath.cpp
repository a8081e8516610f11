#include "kelo/platform/ExecutablePath.h"

#include "WideText.h"

#include <windows.h>

namespace kelo::platform {

std::string ownExecutablePath() {
    // The longest path Windows knows, so that no path is ever cut.
    std::wstring path(32768, L'\0');
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    // A path the local code page cannot spell would name another file.
    return detail::wideToPath(path);
}

char nativeSeparator() {
    return '\\';
}

} // namespace kelo::platform
