#pragma once

#include "DialogHost.h"
#include "DialogUnits.h"

#include <QPoint>
#include <QPointer>

#include <map>
#include <memory>
#include <vector>

class QDialog;
class QMenu;
class QWidget;

namespace kelo::crash {

class DialogWindow;
class EditLimiter;
class QtPostTarget;

//! A dialog template laid out with Qt widgets: positions and sizes from dialog units with
//! the dialog font's metrics, tab order as in the template, the default button, Enter and
//! Esc as commands, the close box as OnClose().
//!
//! The window menu: X11 window managers keep their title-bar menu to themselves, so the
//! items the logic appends to the window menu sit in the window's own menu instead, opened
//! by a right click on the window's background or by Alt+Space, the window-menu key.
class QtDialogHost final : public DialogHost {
public:
    //! Lays out \p dialogTemplate in a new window over \p parent (none: a window of its own
    //! with a taskbar entry).
    explicit QtDialogHost(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
    ~QtDialogHost() override;
    QtDialogHost(const QtDialogHost&) = delete;
    QtDialogHost& operator=(const QtDialogHost&) = delete;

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

    //! \return the window, for tests and screenshots.
    QDialog* window() const;
    //! \return the control \p id, or null.
    QWidget* item(int id) const;
    //! \return the window menu.
    QMenu* systemMenu() const { return m_systemMenu; }
    const DialogUnits& units() const { return m_units; }

    // Called by the window.
    DialogHandler* handler() const { return m_handler; }
    void timerFired(int qtTimerId);
    void showSystemMenu(const QPoint& globalPosition);
    //! Gives the window the outer size last asked for, with the frame it has now.
    void applyOuterSize();

private:
    void build(const DialogTemplate& dialogTemplate);
    void closeModalChildren();
    EditLimiter* limiterOf(int id) const;

    QPointer<DialogWindow> m_window;
    DialogUnits m_units;
    DialogHandler* m_handler = nullptr;
    std::map<int, QWidget*> m_items;
    std::map<int, EditLimiter*> m_limiters;
    std::map<unsigned, int> m_timers; // dialog timer id -> Qt timer id
    std::shared_ptr<QtPostTarget> m_postTarget;
    QMenu* m_systemMenu = nullptr;
    std::vector<QPointer<QDialog>> m_modalChildren;
    QWidget* m_firstTabStop = nullptr;
    QPoint m_outerEdges; // right and bottom outer edges, in client coordinates
};

} // namespace kelo::crash
