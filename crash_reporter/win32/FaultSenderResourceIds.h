#pragma once

// The crash reporter's resource and control ids as the resource compiler reads them; the
// dialog logic has the same values in FaultSenderResources.h (the host checks they agree).
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_FAULTSENDER_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_EDIT_ACCOUNT 1000
#define IDC_PROGRESS 1001
#define IDC_STATUS 1002
#define IDC_EDIT_DESCRIPTION 1003
#define IDC_DECLINE 1005
#define IDC_MORE_INFO 1006
#define IDC_COLLAPSED_EDGE 1007
#define IDC_EXPANDED_EDGE 1008
#define IDC_RESTART 1009
