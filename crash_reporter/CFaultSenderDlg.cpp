/*
 * Drives the crash report dialog through its host window: OnInitDialog sets up the controls and
 * starts the restart countdown, the command handlers turn the send and decline buttons into upload
 * starts and cancels, and OnUploadStatus follows the worker's posted stages. SetSendState moves
 * the dialog between idle, busy and done and relabels the buttons to match. Only idle allows a
 * send, and only busy makes decline ask before cancelling. When the countdown runs out it either
 * quits or sends unattended; in that case the upload's end closes the dialog without message
 * boxes.
 */
#include "CFaultSenderDlg.h"

#include "CAboutDlg.h"
#include "FaultSenderResources.h"
#include "RestartPolicy.h"
#include "UploadStatus.h"

#include "kelo/platform/ExecutablePath.h"
#include "kelo/platform/FileSystem.h"
#include "kelo/platform/MultiByteText.h"
#include "kelo/platform/ProfileFile.h"

#include <cstdio>

namespace kelo::crash {

CFaultSenderDlg::CFaultSenderDlg(FaultSenderContext context) : m_context(std::move(context)) {}

int CFaultSenderDlg::DoModal(DialogHost& host) {
    return host.runModal(*this);
}

bool CFaultSenderDlg::OnInitDialog() {
    DialogHost& host = Host();
    // The About item is added to the system menu only when its string loads; OnSysCommand answers
    // it.
    const std::string aboutText = loadResourceString(IDS_ABOUTBOX);
    if (!aboutText.empty()) {
        host.appendSystemMenuItem(IDM_ABOUTBOX, aboutText);
    }
    host.setIcon(IDR_MAINFRAME);
    // The restart box starts ticked every time; OnDestroy reads back whatever the user left.
    m_bRestart = true;
    host.setChecked(IDC_RESTART, m_bRestart);
    SetCollapsed(m_bCollapsed);
    host.setTextLimit(IDC_EDIT_DESCRIPTION, kDescriptionLimit);
    host.setTextLimit(IDC_EDIT_ACCOUNT, kAccountLimit);
    // Idle also clears and hides the status line and empties the progress bar, so the dialog opens
    // with no upload shown.
    SetSendState(SEND_IDLE);
    StartRestartCountdown();
    return true;
}

void CFaultSenderDlg::OnCommand(int id, int notifyCode) {
    // Any command at all means someone is at the machine.
    StopRestartCountdown();
    // Buttons act only on a click, and the edit fields only on the overflow notice; every other
    // notification just stops the countdown.
    switch (id) {
    case IDOK:
        if (notifyCode == BN_CLICKED) {
            OnSend();
        }
        break;
    case IDC_DECLINE:
        if (notifyCode == BN_CLICKED) {
            OnDecline();
        }
        break;
    case IDC_MORE_INFO:
        if (notifyCode == BN_CLICKED) {
            OnMoreInfo();
        }
        break;
    case IDC_EDIT_DESCRIPTION:
        // EN_MAXTEXT arrives when typing reaches the limit set in OnInitDialog.
        if (notifyCode == EN_MAXTEXT) {
            ShowMaxTextMessage(kDescriptionLimit);
        }
        break;
    case IDC_EDIT_ACCOUNT:
        if (notifyCode == EN_MAXTEXT) {
            ShowMaxTextMessage(kAccountLimit);
        }
        break;
    default: // IDCANCEL (Esc) does nothing else
        break;
    }
}

void CFaultSenderDlg::OnSysCommand(int commandId) {
    // The low four bits of a system command id carry flags, so they are masked off before the
    // comparison.
    if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal(Host());
    }
}

void CFaultSenderDlg::OnClose() {
    // Closing the window acts like the decline button: it ends at once unless an upload is busy,
    // and then it asks first.
    OnDecline();
}

void CFaultSenderDlg::OnTimer(unsigned id) {
    // Zero means no countdown is running, so a timer id of zero never ticks it.
    if (id != 0 && id == m_nCountdownTimer) {
        CountdownTick();
    }
}

void CFaultSenderDlg::OnPostedMessage(std::uint32_t message, std::int32_t first,
                                      std::int32_t second) {
    // The worker posts its stage code and value as the message's two parameters.
    if (message == WM_UPLOAD_STATUS) {
        OnUploadStatus(first, second);
    }
}

void CFaultSenderDlg::OnDestroy() {
    StopRestartCountdown();
    // Read here because CFaultSenderApp reads m_bRestart after DoModal returns, when the checkbox
    // no longer exists.
    m_bRestart = Host().isChecked(IDC_RESTART);
}

void CFaultSenderDlg::SetSendState(SendState state) {
    DialogHost& host = Host();
    switch (state) {
    case SEND_IDLE:
        // Returning to idle after a failure or a cancel also throws away the progress shown so
        // far.
        host.setItemText(IDC_STATUS, "");
        host.showItem(IDC_STATUS, false);
        host.setProgress(IDC_PROGRESS, 0);
        host.enableItem(IDOK, true);
        host.setItemText(IDC_DECLINE, "不发送");
        break;
    // Busy and done leave the progress bar and status text as the worker last set them; only the
    // send button and the decline caption change.
    case SEND_BUSY:
        host.showItem(IDC_STATUS, true);
        host.enableItem(IDOK, false);
        host.setItemText(IDC_DECLINE, "取消");
        break;
    case SEND_DONE:
        host.showItem(IDC_STATUS, true);
        host.enableItem(IDOK, false);
        host.setItemText(IDC_DECLINE, "关闭");
        break;
    }
    m_nSendState = state;
}

void CFaultSenderDlg::SetCollapsed(bool collapsed) {
    DialogHost& host = Host();
    // The window is cut at the top of the chosen edge item. For example, a window top of 100 and
    // an edge top of 340 give a height of 240, with the width unchanged.
    const int edge = collapsed ? IDC_COLLAPSED_EDGE : IDC_EXPANDED_EDGE;
    const ScreenRect window = host.windowRect();
    const ScreenRect edgeRect = host.itemWindowRect(edge);
    host.resizeWindow(window.width(), edgeRect.top - window.top);
    // The fields that collapsing hides are disabled as well.
    host.enableItem(IDC_EDIT_DESCRIPTION, !collapsed);
    host.enableItem(IDC_EDIT_ACCOUNT, !collapsed);
}

void CFaultSenderDlg::OnMoreInfo() {
    m_bCollapsed = !m_bCollapsed;
    SetCollapsed(m_bCollapsed);
}

void CFaultSenderDlg::ShowMaxTextMessage(int limit) {
    char text[128];
    // The second count is half the limit, so 250 gives 125 and 1014 gives 507.
    std::snprintf(text, sizeof text, "最多只能输入%d个英文字符或%d个中文字符。", limit, limit / 2);
    AppMessageBox(text, BoxButtons::Ok, BoxIcon::Warning);
}

void CFaultSenderDlg::OnSend() {
    // A second click, or a countdown expiry during an upload, starts nothing.
    if (m_nSendState != SEND_IDLE) {
        return;
    }
    // Busy is set before the slow steps, so the send button is already disabled while the dump is
    // searched for.
    SetSendState(SEND_BUSY);

    DialogHost& host = Host();
    // The fields are read in the local 8-bit encoding the worker sends them in.
    const std::string account = host.itemLocalText(IDC_EDIT_ACCOUNT);
    const std::string description = host.itemLocalText(IDC_EDIT_DESCRIPTION);
    CheckModulePath();
    // FindLatestDump clears m_strDumpPath first, so without a dump the worker sends the fields
    // only.
    FindLatestDump();

    // Each send makes a new worker; m_pUploadThread keeps it so that OnDecline and the
    // application's final wait can reach it.
    auto worker = CHttpUploadProc::Create(m_context.createSession, m_context.server);
    m_pUploadThread = worker;
    if (!m_strDumpPath.empty()) {
        // Whole: a path cut at the Windows path limit would name another file here.
        worker->m_szDumpPath = m_strDumpPath;
        worker->m_bHasDump = true;
    }
    // Every stage comes back as WM_UPLOAD_STATUS through OnPostedMessage.
    worker->m_hNotifyWnd = host.postTarget();
    worker->m_nNotifyMsg = WM_UPLOAD_STATUS;
    // Each text is cut to its field size less the terminating NUL: at most 259, 1023 and 20479
    // bytes.
    worker->m_szAccount = platform::copyMultiByteBounded(account, kAccountBytes - 1);
    worker->m_szDescription = platform::copyMultiByteBounded(description, kDescriptionBytes - 1);
    worker->m_szConsoleLog = platform::copyMultiByteBounded(m_szConsoleLog, kConsoleLogBytes - 1);
    // Start runs the upload on the worker's own thread, so OnSend returns at once.
    worker->Start();
}

void CFaultSenderDlg::OnDecline() {
    // When idle or done, the dialog simply ends with IDCANCEL.
    if (m_nSendState != SEND_BUSY) {
        Host().endDialog(IDCANCEL);
        return;
    }
    // The worker stays still while the question is open, so nothing changes under it.
    const std::shared_ptr<CHttpUploadProc> worker = m_pUploadThread;
    if (worker) {
        worker->HoldStill();
    }
    const int answer = AppMessageBox("您确定取消发送吗？", BoxButtons::YesNo, BoxIcon::Question);
    // Messages posted before the hold are still delivered while the question is open; an
    // upload that ended meanwhile is not turned back into an idle dialog.
    if (answer == IDYES && m_nSendState == SEND_BUSY && m_pUploadThread == worker) {
        if (worker) {
            // Cancel comes before LetGo, so a post waiting at the gate sees the cancel flag and is
            // dropped.
            worker->Cancel();
        }
        SetSendState(SEND_IDLE);
    }
    if (worker) {
        // Released on both answers, so after No the worker carries on from where it was held.
        worker->LetGo();
    }
}

int CFaultSenderDlg::OnUploadStatus(std::int32_t code, std::int32_t value) {
    // Posts that arrive after a cancel, a completion or a failure are ignored here.
    if (m_nSendState != SEND_BUSY) {
        return 0;
    }
    DialogHost& host = Host();
    // isUploadFailure splits the codes: stages and progress are handled here, and failures after
    // this block.
    if (!isUploadFailure(code)) {
        if (code == UPLOAD_S_PROGRESS) {
            // Progress only moves the bar and leaves the status text as it is.
            host.setProgress(IDC_PROGRESS, value);
            return 0;
        }
        host.setItemText(IDC_STATUS, CHttpUploadProc::StatusText(code));
        if (code == UPLOAD_S_COMPLETE) {
            SetSendState(SEND_DONE);
            // The reference is dropped so the application's final wait skips this worker.
            m_pUploadThread.reset();
            if (!m_bUnattended) {
                AppMessageBox("已成功发送错误报告。感谢您的支持！", BoxButtons::Ok,
                              BoxIcon::Information);
            }
            // The dialog closes itself after a successful send, whether or not anyone is at the
            // machine.
            host.endDialog(IDCANCEL);
        }
        return 0;
    }
    // On failure the worker is forgotten and the dialog returns to idle so the user can retry; an
    // unattended run closes instead of showing the box.
    m_pUploadThread.reset();
    SetSendState(SEND_IDLE);
    const std::string failure = CHttpUploadProc::StatusText(code);
    host.setItemText(IDC_STATUS, failure);
    if (m_bUnattended) {
        host.endDialog(IDCANCEL);
    } else {
        AppMessageBox(failure, BoxButtons::Ok, BoxIcon::Warning);
    }
    return 0;
}

std::string CFaultSenderDlg::ProgramFolder() const {
    // The cut is made after the last native separator: with '/' as the separator, "/opt/app/x"
    // gives "/opt/app/".
    const auto cut = m_context.ownPath.rfind(platform::nativeSeparator());
    return cut == std::string::npos ? std::string() : m_context.ownPath.substr(0, cut + 1);
}

void CFaultSenderDlg::FindLatestDump() {
    m_strDumpPath.clear();
    const std::string programFolder = ProgramFolder();
    if (programFolder.empty()) {
        return;
    }
    // Dumps are looked for as *.dat files in the "dump" folder beside the program.
    const std::string dumpFolder = programFolder + "dump";
    const std::string prefix = dumpFolder + platform::nativeSeparator();
    std::string best;
    // The search starts from an empty best, which any non-empty name beats; the greatest name in
    // multibyte order wins.
    for (const std::string& name : platform::findEntries(dumpFolder, "*.dat")) {
        // Only the user's own files: a planted link (to a key, say) is never sent.
        if (platform::isOwnRegularFile(prefix + name) &&
            platform::compareMultiByte(best, name) < 0) {
            best = name;
        }
    }
    // With no match, m_strDumpPath stays empty.
    if (!best.empty()) {
        m_strDumpPath = prefix + best;
    }
}

void CFaultSenderDlg::CheckModulePath() {
    const std::string& path = m_context.ownPath;
    // Either separator counts here, while ProgramFolder looks only for the native one; the box is
    // shown but the send goes on.
    if (path.find_last_of("\\/") == std::string::npos) {
        Host().messageBox("Find KeloTalk.exe fullpath error!", "Kelo", BoxButtons::Ok,
                          BoxIcon::Error, false);
    }
}

void CFaultSenderDlg::StartRestartCountdown() {
    const std::string path =
        RestartPolicy::preferencesPath(ProgramFolder(), platform::nativeSeparator());
    using namespace RestartPolicy;
    // Without a readable preferences file, RestartPolicy fixes the count and nothing is written.
    if (!platform::isReadable(path)) {
        m_nRestartCount = kCountWhenUnreadable;
    } else {
        m_nRestartCount = platform::profileInt(kSection, kRestartCount, 0, path);
        platform::profileInt(kSection, kLastRestartTime, 0, path); // read, never used
        const auto lastReset =
            static_cast<std::uint32_t>(platform::profileInt(kSection, kLastResetTime, 0, path));
        const std::int64_t now = m_context.clock->nowSeconds();
        // When a reset is due, the count starts over at zero and now is saved as the reset time.
        if (isResetDue(now, lastReset, m_nRestartCount)) {
            m_nRestartCount = 0;
            platform::writeProfileString(kSection, kLastResetTime, timeText(now), path);
            platform::writeProfileString(kSection, kRestartCount, "0", path);
        }
    }
    // m_nCountdownTimer is set before the timer starts, so the first tick passes the id check in
    // OnTimer.
    m_nCountdownTimer = kTimerId;
    Host().startTimer(kTimerId, kTimerPeriodMs);
    // The countdown's length depends on how many restarts have already been counted.
    m_nSecondsLeft = countdownSeconds(m_nRestartCount);
}

void CFaultSenderDlg::StopRestartCountdown() {
    // Returns at once when no countdown is running, so every command after the first changes
    // nothing.
    if (m_nCountdownTimer == 0) {
        return;
    }
    Host().killTimer(m_nCountdownTimer);
    m_nCountdownTimer = 0;
    // Puts back the plain caption that the ticks replaced.
    Host().setItemText(IDC_RESTART, "重启 Kelo");
}

void CFaultSenderDlg::SaveRestartBookkeeping() {
    using namespace RestartPolicy;
    const std::string path = preferencesPath(ProgramFolder(), platform::nativeSeparator());
    // Saves the incremented count, with now as the last restart time.
    platform::writeProfileString(kSection, kRestartCount, std::to_string(m_nRestartCount), path);
    platform::writeProfileString(kSection, kLastRestartTime,
                                 timeText(m_context.clock->nowSeconds()), path);
}

void CFaultSenderDlg::CountdownTick() {
    // Each tick takes one second off and shows the number left in the restart box's caption.
    --m_nSecondsLeft;
    Host().setItemText(IDC_RESTART, RestartPolicy::countdownCaption(m_nSecondsLeft));
    if (m_nSecondsLeft != 0) {
        return;
    }
    // At zero the countdown stops for good and counts as one more restart, which is saved before
    // anything else happens.
    StopRestartCountdown();
    ++m_nRestartCount;
    SaveRestartBookkeeping();
    // RestartPolicy decides from the new count whether to quit without sending or to send
    // unattended.
    if (!RestartPolicy::sendsAtExpiry(m_nRestartCount)) {
        Host().postQuit();
        return;
    }
    // When unattended, the upload's end closes the dialog without message boxes.
    m_bUnattended = true;
    OnSend();
}

std::string CFaultSenderDlg::ApplicationTitle() const {
    // The executable's base name, as the framework titles its message boxes.
    std::string name = m_context.ownPath.substr(m_context.ownPath.find_last_of("\\/") + 1);
    // When the path has no separator, npos + 1 wraps to 0 above, so the whole path becomes the
    // name.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        // Only the last extension goes: "KeloTalk.exe" gives "KeloTalk", and because dot must be
        // above 0, a name like ".exe" stays whole.
        name.erase(dot);
    }
    return platform::localToUtf8(name);
}

int CFaultSenderDlg::AppMessageBox(const std::string& text, BoxButtons buttons, BoxIcon icon) {
    return Host().messageBox(text, ApplicationTitle(), buttons, icon);
}

} // namespace kelo::crash
