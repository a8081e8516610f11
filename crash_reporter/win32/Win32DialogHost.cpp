/*
 * Runs a dialog resource through the Windows dialog manager and turns its messages into calls on a
 * DialogHandler. runModal stores the handler and passes this host as the init parameter. On
 * WM_INITDIALOG, dialogProc saves the host in the window's DWLP_USER slot, creates the post target
 * and attaches the handler, then routes every later message through handle. The control helpers
 * all act on m_window, so they work only while the dialog is up. Byte limits on edit controls are
 * kept in m_limits and checked on each EN_UPDATE, and the edit is put back to its last accepted
 * text when one is exceeded.
 */
#include "Win32DialogHost.h"

#include "DialogHandler.h"
#include "Win32PostTarget.h"

#include <commctrl.h>

namespace kelo::crash {

namespace {

// Two passes: the first call, with a null buffer, measures the UTF-16 length, and the second fills
// a string of that size. The size is passed explicitly, so no terminator is converted or counted.
// Empty input returns early because the API fails on a zero length.
std::wstring utf8ToWide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    std::wstring wide(
        static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
        L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(),
                          static_cast<int>(wide.size()));
    return wide;
}

// The same two passes into the local ANSI code page; a character it cannot hold becomes the
// system's default character, so the byte count is what the code page actually stores.
std::string wideToLocal(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    std::string local(static_cast<std::size_t>(::WideCharToMultiByte(CP_ACP, 0, text.data(), size,
                                                                     nullptr, 0, nullptr, nullptr)),
                      '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), size, local.data(),
                          static_cast<int>(local.size()), nullptr, nullptr);
    return local;
}

std::wstring windowText(HWND window) {
    // Sized one past the reported length for the terminator GetWindowTextW writes, then cut to the
    // count it really copied, which drops the terminator.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

ScreenRect screenRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    // Screen coordinates of the whole window, frame included; if the call fails the zeroed rect is
    // returned.
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// Messages other threads post to the dialog: above the dialog manager's own DM_ messages,
// below the registered ones.
bool isPostedMessage(UINT message) {
    return message > DM_REPOSITION && message < 0xC000;
}

} // namespace

Win32DialogHost::Win32DialogHost(const DialogTemplate& dialogTemplate, HINSTANCE instance,
                                 HWND parent)
    : m_resourceId(dialogTemplate.id), m_instance(instance), m_parent(parent) {}

Win32DialogHost::~Win32DialogHost() {
    if (m_postTarget) {
        m_postTarget->detach();
    }
    for (HICON icon : {m_icon, m_smallIcon}) {
        if (icon != nullptr) {
            ::DestroyIcon(icon);
        }
    }
}

int Win32DialogHost::runModal(DialogHandler& handler) {
    // The handler must be set before DialogBoxParamW, because dialogProc calls Attach and
    // OnInitDialog on it during WM_INITDIALOG. The call blocks until EndDialog, and clearing
    // m_window afterwards is how window() reports that nothing runs.
    m_handler = &handler;
    const INT_PTR result = ::DialogBoxParamW(m_instance, MAKEINTRESOURCEW(m_resourceId), m_parent,
                                             &dialogProc, reinterpret_cast<LPARAM>(this));
    m_window = nullptr;
    if (m_parent == nullptr) {
        // A quit ended the loop; the program goes on without it (the launcher is started
        // next), as a program whose main window has closed.
        MSG quit;
        ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
    return static_cast<int>(result);
}

int Win32DialogHost::runChildDialog(const DialogTemplate& child, DialogHandler& handler) {
    // The child is owned by this dialog's window, so this is only meaningful while this dialog
    // runs. The child host lives on the stack, and its destructor detaches its post target and
    // frees its icons when the child closes.
    Win32DialogHost host(child, m_instance, m_window);
    return host.runModal(handler);
}

void Win32DialogHost::endDialog(int result) {
    ::EndDialog(m_window, result);
}

void Win32DialogHost::postQuit() {
    // Every modal loop that sees the quit ends and passes it on to the loop below it.
    ::PostQuitMessage(0);
}

void Win32DialogHost::setItemText(int id, const std::string& text) {
    ::SetWindowTextW(item(id), utf8ToWide(text).c_str());
}

std::string Win32DialogHost::itemLocalText(int id) const {
    return wideToLocal(windowText(item(id)));
}

void Win32DialogHost::enableItem(int id, bool enabled) {
    ::EnableWindow(item(id), enabled ? TRUE : FALSE);
}

void Win32DialogHost::showItem(int id, bool shown) {
    ::ShowWindow(item(id), shown ? SW_SHOW : SW_HIDE);
}

void Win32DialogHost::setChecked(int id, bool checked) {
    ::CheckDlgButton(m_window, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool Win32DialogHost::isChecked(int id) const {
    // A three-state button in its indeterminate state counts as unchecked.
    return ::IsDlgButtonChecked(m_window, id) == BST_CHECKED;
}

void Win32DialogHost::setProgress(int id, int position) {
    ::SendMessageW(item(id), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32DialogHost::setTextLimit(int id, int bytes) {
    // A character takes at least one byte, so the control's own limit never comes first.
    ::SendMessageW(item(id), EM_SETLIMITTEXT, static_cast<WPARAM>(bytes), 0);
    // operator[] creates the entry on the first call and a later call replaces the limit. The
    // current text becomes the accepted text, so the first edit over the limit has something to
    // revert to. selection starts at zero, so a revert before any accepted edit puts the caret at
    // the start.
    EditLimit& limit = m_limits[id];
    limit.bytes = bytes;
    limit.accepted = windowText(item(id));
}

ScreenRect Win32DialogHost::windowRect() const {
    return screenRect(m_window);
}

ScreenRect Win32DialogHost::itemWindowRect(int id) const {
    return screenRect(item(id));
}

void Win32DialogHost::resizeWindow(int width, int height) {
    ::SetWindowPos(m_window, nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Win32DialogHost::appendSystemMenuItem(int commandId, const std::string& text) {
    HMENU menu = ::GetSystemMenu(m_window, FALSE);
    if (menu == nullptr) {
        return false;
    }
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(commandId), utf8ToWide(text).c_str());
    // handle passes WM_SYSCOMMAND to the handler only for ids recorded here. It masks off the low
    // four bits, so an id with any of them set never matches. Each call appends its own separator.
    m_menuCommands.insert(commandId);
    return true;
}

void Win32DialogHost::setIcon(int resourceId) {
    // Icons from an earlier call are freed first, and the destructor frees the last pair. Both
    // sizes load from the one resource at the system's large and small metrics.
    for (HICON icon : {m_icon, m_smallIcon}) {
        if (icon != nullptr) {
            ::DestroyIcon(icon);
        }
    }
    m_icon = static_cast<HICON>(::LoadImageW(m_instance, MAKEINTRESOURCEW(resourceId), IMAGE_ICON,
                                             ::GetSystemMetrics(SM_CXICON),
                                             ::GetSystemMetrics(SM_CYICON), 0));
    m_smallIcon = static_cast<HICON>(::LoadImageW(m_instance, MAKEINTRESOURCEW(resourceId),
                                                  IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                  ::GetSystemMetrics(SM_CYSMICON), 0));
    ::SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    ::SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
}

void Win32DialogHost::startTimer(unsigned id, int periodMs) {
    ::SetTimer(m_window, id, static_cast<UINT>(periodMs), nullptr);
}

void Win32DialogHost::killTimer(unsigned id) {
    // KillTimer also removes the ticks still waiting in the queue.
    ::KillTimer(m_window, id);
}

std::shared_ptr<PostTarget> Win32DialogHost::postTarget() {
    return m_postTarget;
}

int Win32DialogHost::messageBox(const std::string& text, const std::string& caption,
                                BoxButtons buttons, BoxIcon icon, bool owned) {
    // Any value other than YesNo gives an OK box. The result is the pressed button's id, such as
    // IDYES, or 0 when MessageBoxW fails. An unowned box has no parent, so it does not disable the
    // dialog.
    UINT style = buttons == BoxButtons::YesNo ? MB_YESNO : MB_OK;
    switch (icon) {
    case BoxIcon::Information:
        style |= MB_ICONINFORMATION;
        break;
    case BoxIcon::Warning:
        style |= MB_ICONWARNING;
        break;
    case BoxIcon::Error:
        style |= MB_ICONERROR;
        break;
    case BoxIcon::Question:
        style |= MB_ICONQUESTION;
        break;
    }
    return ::MessageBoxW(owned ? m_window : nullptr, utf8ToWide(text).c_str(),
                         utf8ToWide(caption).c_str(), style);
}

INT_PTR CALLBACK Win32DialogHost::dialogProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    // WM_INITDIALOG is the first message that carries the host, taken from runModal's LPARAM.
    // Storing it in DWLP_USER lets later messages find it, and messages sent before it find an
    // empty slot and get FALSE.
    if (message == WM_INITDIALOG) {
        auto* host = reinterpret_cast<Win32DialogHost*>(lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, lParam);
        host->m_window = window;
        // Created here rather than in the constructor because it needs the window handle, so
        // postTarget() returns null until the dialog is initialised.
        host->m_postTarget = std::make_shared<Win32PostTarget>(window);
        host->m_handler->Attach(*host);
        // TRUE lets the dialog manager give focus to the first tab-stop control; FALSE means the
        // handler set the focus itself.
        return host->m_handler->OnInitDialog() ? TRUE : FALSE;
    }
    auto* host = reinterpret_cast<Win32DialogHost*>(::GetWindowLongPtrW(window, DWLP_USER));
    return host == nullptr ? FALSE : host->handle(message, wParam, lParam);
}

INT_PTR Win32DialogHost::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        command(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam, so the id is matched with them cleared
        // while the handler gets the full value. Commands this host did not add return FALSE, so
        // move, size and close keep their default handling.
        if (m_menuCommands.count(static_cast<int>(wParam & 0xFFF0)) != 0) {
            m_handler->OnSysCommand(static_cast<int>(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        // Returning TRUE stops the default WM_CLOSE handling, so the close box ends the dialog
        // only if OnClose calls endDialog.
        m_handler->OnClose();
        return TRUE;
    case WM_TIMER:
        m_handler->OnTimer(static_cast<unsigned>(wParam));
        return FALSE;
    case WM_PAINT:
        // Only a minimized dialog with an icon is painted here; otherwise FALSE lets the default
        // painting run.
        return paintIcon() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
        return reinterpret_cast<INT_PTR>(m_icon);
    case WM_DESTROY:
        // Posts from now on are dropped; the controls still hold their last state.
        m_postTarget->detach();
        m_handler->OnDestroy();
        return FALSE;
    default:
        // Numbers in the posted range go to the handler with wParam and lParam cut back to 32
        // bits, undoing the widening in Win32PostTarget::post.
        if (isPostedMessage(message)) {
            m_handler->OnPostedMessage(message, static_cast<std::int32_t>(wParam),
                                       static_cast<std::int32_t>(lParam));
            return TRUE;
        }
        return FALSE;
    }
}

void Win32DialogHost::command(int id, int notifyCode) {
    // The handler sees every command first, including an EN_UPDATE that may then be reverted and
    // the one SetWindowTextW raises during the revert. m_reverting keeps that second EN_UPDATE
    // from being checked again, and the null-window check skips notifications when no dialog runs.
    m_handler->OnCommand(id, notifyCode);
    const auto limit = m_limits.find(id);
    if (notifyCode == EN_UPDATE && !m_reverting && limit != m_limits.end() && m_window != nullptr) {
        enforceLimit(id, limit->second);
    }
}

// EN_UPDATE comes before the edit repaints, so the new text can still be replaced. Length is
// counted in local code page bytes: with a limit of 10 in a double-byte code page, five
// double-byte characters fit but a sixth is refused. Accepted text is stored with its selection,
// which EM_GETSEL packs as start in the low word and end in the high word.
void Win32DialogHost::enforceLimit(int id, EditLimit& limit) {
    HWND edit = item(id);
    const std::wstring text = windowText(edit);
    if (static_cast<int>(wideToLocal(text).size()) <= limit.bytes) {
        limit.accepted = text;
        limit.selection = static_cast<DWORD>(::SendMessageW(edit, EM_GETSEL, 0, 0));
        return;
    }
    // Refuse the input that went beyond the limit, as the control refuses it at its own.
    m_reverting = true;
    ::SetWindowTextW(edit, limit.accepted.c_str());
    ::SendMessageW(edit, EM_SETSEL, LOWORD(limit.selection), HIWORD(limit.selection));
    m_reverting = false;
    // The handler learns of the refusal as EN_MAXTEXT, the notification the control sends at its
    // own limit.
    m_handler->OnCommand(id, EN_MAXTEXT);
}

// Centres the icon in the client area; the +1 rounds an odd leftover toward the right. Example: a
// 37-pixel client and a 32-pixel icon give x = (37 - 32 + 1) / 2 = 3, leaving 2 pixels on the
// right.
bool Win32DialogHost::paintIcon() {
    if (!::IsIconic(m_window) || m_icon == nullptr) {
        return false;
    }
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_window, &paint);
    ::SendMessageW(m_window, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    ::GetClientRect(m_window, &client);
    const int x = (client.right - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    ::DrawIcon(dc, x, y, m_icon);
    ::EndPaint(m_window, &paint);
    return true;
}

} // namespace kelo::crash
