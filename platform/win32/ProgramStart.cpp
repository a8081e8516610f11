#include "kelo/platform/ProgramStart.h"

#include "WideText.h"

#include <windows.h>

#include <shellapi.h>

namespace kelo::platform {

bool startProgram(const std::string& file, const std::string& workingFolder) {
    const auto wideFile = detail::pathToWide(file);
    const auto wideFolder = detail::pathToWide(workingFolder);
    if (!wideFile || wideFile->empty() || !wideFolder)
        return false;
    // The default verb, no parameters, a normal window; above 32 means it started.
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, nullptr, wideFile->c_str(), nullptr,
                        wideFolder->empty() ? nullptr : wideFolder->c_str(), SW_SHOW);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace kelo::platform
