#pragma once

#include "DialogTemplate.h"

#include <string>

namespace kelo::crash {

// Resource and control ids of the crash reporter.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_FAULTSENDER_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDM_ABOUTBOX = 0x0010;

inline constexpr int IDC_EDIT_ACCOUNT = 1000;
inline constexpr int IDC_PROGRESS = 1001;
inline constexpr int IDC_STATUS = 1002;
inline constexpr int IDC_EDIT_DESCRIPTION = 1003;
inline constexpr int IDC_DECLINE = 1005;
inline constexpr int IDC_MORE_INFO = 1006;
inline constexpr int IDC_COLLAPSED_EDGE = 1007;
inline constexpr int IDC_EXPANDED_EDGE = 1008;
inline constexpr int IDC_RESTART = 1009;

//! \return template 102, the crash report dialog.
const DialogTemplate& faultSenderDialogTemplate();
//! \return template 100, the About box.
const DialogTemplate& aboutBoxTemplate();
//! \return the string resource \p id (UTF-8), empty when there is none.
std::string loadResourceString(int id);

} // namespace kelo::crash
