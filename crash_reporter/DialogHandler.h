#pragma once

#include "DialogHost.h"

#include <cstdint>

namespace kelo::crash {

//! The logic of one dialog: receives the events of the window its host lays out.
//! The defaults are those of a plain dialog: OK and Cancel end it.
class DialogHandler {
public:
    virtual ~DialogHandler() = default;

    //! Called by the host once the window exists, before OnInitDialog().
    void Attach(DialogHost& host) { m_pHost = &host; }
    DialogHost& Host() const { return *m_pHost; }

    //! \return true to put the focus on the first tab stop.
    virtual bool OnInitDialog() { return true; }
    //! A command: a button clicked (BN_CLICKED), an edit's notification, IDOK for Enter
    //! or IDCANCEL for Esc.
    virtual void OnCommand(int id, int notifyCode);
    //! A window menu item was chosen.
    virtual void OnSysCommand(int /*commandId*/) {}
    //! The close box or Alt+F4.
    virtual void OnClose() { OnCommand(IDCANCEL, BN_CLICKED); }
    virtual void OnTimer(unsigned /*id*/) {}
    virtual void OnPostedMessage(std::uint32_t /*message*/, std::int32_t /*first*/,
                                 std::int32_t /*second*/) {}
    //! The modal loop has ended; the controls still hold their last state.
    virtual void OnDestroy() {}

private:
    DialogHost* m_pHost = nullptr;
};

inline void DialogHandler::OnCommand(int id, int notifyCode) {
    if (notifyCode == BN_CLICKED && (id == IDOK || id == IDCANCEL)) {
        Host().endDialog(id);
    }
}

} // namespace kelo::crash
