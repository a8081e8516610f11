/*
 * Shows a notice to the user as a modal message box with an OK button, after converting caption
 * and text from UTF-8. Builds with KELO_TEST_SEAMS instead append each notice to the log file
 * named by KELO_NOTICE_LOG, when that variable is set and not empty.
 */
#include "kelo/platform/MessageBox.h"

#include "WideText.h"

#include <windows.h>

#ifdef KELO_TEST_SEAMS
#include <cstdio>
#include <cstdlib>
#endif

namespace kelo::platform {

namespace {

#ifdef KELO_TEST_SEAMS
// Test builds only: a notice goes to the log file the tests name instead of a window.
bool loggedForTests(const std::string& caption, const std::string& text) {
    const wchar_t* log = ::_wgetenv(L"KELO_NOTICE_LOG");
    if (log == nullptr || *log == L'\0')
        return false;
    // Each notice is one line: caption, a tab, then text.
    if (std::FILE* file = ::_wfopen(log, L"ab")) {
        const std::string line = caption + "\t" + text + "\n";
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
    // This returns true even when the file could not be opened, so a set variable always keeps the
    // window away.
    return true;
}
#endif

} // namespace

void showNotice(const std::string& caption, const std::string& text, NoticeIcon icon) {
#ifdef KELO_TEST_SEAMS
    if (loggedForTests(caption, text))
        return;
#endif
    const std::wstring wideCaption = detail::utf8ToWide(caption);
    const std::wstring wideText = detail::utf8ToWide(text);
    // Only NoticeIcon::Error adds an icon; every other value shows none.
    const UINT style = MB_OK | (icon == NoticeIcon::Error ? MB_ICONERROR : 0);
    ::MessageBoxExW(nullptr, wideText.c_str(), wideCaption.c_str(), style, 0);
}

} // namespace kelo::platform
