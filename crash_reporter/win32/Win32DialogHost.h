#pragma once

#include "DialogHost.h"

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace kelo::crash {

class Win32PostTarget;

//! A dialog template shown from the program's own dialog resource (the .rc's DIALOGEX of
//! the same id) by the Windows dialog manager: its modal loop, its keyboard rules (Tab,
//! Enter for the default button, Esc as IDCANCEL), the window menu and WM_COMMAND routing.
class Win32DialogHost final : public DialogHost {
public:
    //! Shows resource \p dialogTemplate.id of \p instance over \p parent (none: a window of
    //! its own).
    Win32DialogHost(const DialogTemplate& dialogTemplate, HINSTANCE instance,
                    HWND parent = nullptr);
    ~Win32DialogHost() override;
    Win32DialogHost(const Win32DialogHost&) = delete;
    Win32DialogHost& operator=(const Win32DialogHost&) = delete;

    int runModal(DialogHandler& handler) override;
    int runChildDialog(const DialogTemplate& child, DialogHandler& handler) override;
    void endDialog(int result) override;
    void postQuit() override;

    void setItemText(int id, const std::string& text) override;
    std::string itemLocalText(int id) const override;
    void enableItem(int id, bool enabled) override;
    void showItem(int id, bool shown) override;
    void setChecked(int id, bool checked) override;
    bool isChecked(int id) const override;
    void setProgress(int id, int position) override;
    void setTextLimit(int id, int bytes) override;

    ScreenRect windowRect() const override;
    ScreenRect itemWindowRect(int id) const override;
    void resizeWindow(int width, int height) override;
    bool appendSystemMenuItem(int commandId, const std::string& text) override;
    void setIcon(int resourceId) override;

    void startTimer(unsigned id, int periodMs) override;
    void killTimer(unsigned id) override;
    std::shared_ptr<PostTarget> postTarget() override;

    int messageBox(const std::string& text, const std::string& caption, BoxButtons buttons,
                   BoxIcon icon, bool owned) override;

    //! \return the dialog window while it runs, else null.
    HWND window() const { return m_window; }

private:
    // A byte limit in the local code page, which the edit control cannot count itself.
    struct EditLimit {
        int bytes = 0;
        std::wstring accepted;
        DWORD selection = 0;
    };

    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
    void command(int id, int notifyCode);
    void enforceLimit(int id, EditLimit& limit);
    bool paintIcon();
    HWND item(int id) const { return ::GetDlgItem(m_window, id); }

    int m_resourceId;
    HINSTANCE m_instance;
    HWND m_parent;
    HWND m_window = nullptr;
    HICON m_icon = nullptr;
    HICON m_smallIcon = nullptr;
    DialogHandler* m_handler = nullptr;
    std::shared_ptr<Win32PostTarget> m_postTarget;
    std::set<int> m_menuCommands;
    std::map<int, EditLimit> m_limits;
    bool m_reverting = false;
};

} // namespace kelo::crash
