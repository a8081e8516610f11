#pragma once

#include "DialogHandler.h"

namespace kelo::crash {

//! The About box (template 100): nothing of its own; its OK button closes it.
class CAboutDlg : public DialogHandler {
public:
    //! Runs the box modally over \p parent. \return its result.
    int DoModal(DialogHost& parent);
};

} // namespace kelo::crash
