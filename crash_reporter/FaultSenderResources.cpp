/*
 * Builds the crash reporter's two dialog layouts and its one string resource. Each template is a
 * function-local static, built on the first call and returned by reference afterwards. Its fields
 * follow DialogTemplate's order, and its controls are listed in tab order with positions in dialog
 * units.
 */
#include "FaultSenderResources.h"

#include "DialogHost.h"

namespace kelo::crash {

const DialogTemplate& faultSenderDialogTemplate() {
    // Both trailing flags are true, so this window gets a minimize box and its own taskbar entry.
    // The two etched lines start Hidden: the collapsed edge sits at y 93, just above the group box
    // (y 95 to 232), and the expanded edge sits at y 239.
    static const DialogTemplate dialog{
        IDD_FAULTSENDER_DIALOG,
        226,
        270,
        "发送错误报告",
        "MS Shell Dlg",
        9,
        true,
        true,
        {
            {IDC_MORE_INFO, ControlKind::PushButton, "提供更多信息", 7, 71, 50, 14, TabStop},
            {IDC_EDIT_DESCRIPTION, ControlKind::Edit, "", 15, 161, 186, 63,
             MultiLine | WantReturn | AutoVScroll | AutoHScroll | VScrollBar | Border | TabStop},
            {IDC_EDIT_ACCOUNT, ControlKind::Edit, "", 15, 121, 185, 14,
             AutoHScroll | Border | TabStop},
            {IDOK, ControlKind::DefaultPushButton, "发送错误报告", 167, 71, 50, 14, TabStop},
            {IDC_DECLINE, ControlKind::PushButton, "不发送", 109, 71, 50, 14, TabStop},
            {IDC_RESTART, ControlKind::CheckBox, "重启 Kelo", 7, 37, 197, 10, TabStop},
            {-1, ControlKind::StaticText, "为方便我们与您联系，您可以留下您的 Kelo 账号。（选填）",
             15, 108, 186, 11, 0},
            {IDC_STATUS, ControlKind::StaticText, "", 169, 51, 37, 11, Centred},
            {IDC_PROGRESS, ControlKind::ProgressBar, "", 7, 51, 153, 14, Border},
            {-1, ControlKind::StaticText,
             "Kelo 程序出现错误已中止运行。\r\n我们已经创建了一个错误报告。\r\n"
             "您可以将它发送给我们，以帮助我们找出问题。",
             7, 7, 210, 26, 0},
            {-1, ControlKind::StaticText, "您可以描述程序出错的过程，帮助我们发现问题。（选填）",
             15, 148, 182, 11, 0},
            {IDC_COLLAPSED_EDGE, ControlKind::EtchedLine, "", 7, 93, 209, 1, Sunken | Hidden},
            {IDC_EXPANDED_EDGE, ControlKind::EtchedLine, "", 7, 239, 209, 1, Hidden},
            {-1, ControlKind::GroupBox, "提供更多信息", 7, 95, 210, 137, 0},
        }};
    // The static lives until the process exits, so the reference stays valid, and C++ makes its
    // first initialization thread-safe.
    return dialog;
}

const DialogTemplate& aboutBoxTemplate() {
    // The Icon control's text is std::to_string(IDR_MAINFRAME), which is "128", because an Icon
    // shows the resource its text names; both flags are false.
    static const DialogTemplate about{
        IDD_ABOUTBOX,
        235,
        55,
        "关于 FaultSender",
        "MS Shell Dlg",
        9,
        false,
        false,
        {
            {-1, ControlKind::Icon, std::to_string(IDR_MAINFRAME), 11, 17, 20, 20, 0},
            {-1, ControlKind::StaticText, "FaultSender Version 1.0", 40, 10, 119, 8, NoPrefix},
            {-1, ControlKind::StaticText, "Kelo 崩溃报告程序", 40, 25, 119, 8, 0},
            {IDOK, ControlKind::DefaultPushButton, "确定", 178, 7, 50, 16, TabStop},
        }};
    return about;
}

std::string loadResourceString(int id) {
    // Only IDS_ABOUTBOX has a string; any other id gives an empty string.
    return id == IDS_ABOUTBOX ? "关于 FaultSender(&A)..." : std::string();
}

} // namespace kelo::crash
