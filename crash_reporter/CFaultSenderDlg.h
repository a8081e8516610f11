#pragma once

#include "CHttpUploadProc.h"
#include "DialogHandler.h"
#include "ServerAddress.h"

#include "kelo/platform/Clock.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelo::crash {

//! What the crash report dialog takes from its surroundings; tests replace each piece.
struct FaultSenderContext {
    const platform::Clock* clock = &platform::Clock::system();
    //! The running program's full path, local 8-bit, native syntax.
    std::string ownPath;
    //! Makes the HTTP session of each upload (empty: the platform's).
    CHttpUploadProc::SessionFactory createSession;
    ServerAddress server = crashReportServer();
};

//! The crash report dialog's logic (template 102): offers to send the report, chooses the
//! dump, starts and follows the upload worker, and runs the unattended restart countdown.
class CFaultSenderDlg : public DialogHandler {
public:
    enum SendState : std::int32_t { SEND_IDLE = 0, SEND_BUSY = 1, SEND_DONE = 2 };

    // Sizes of the worker's text fields, terminating NUL included.
    static constexpr std::size_t kAccountBytes = 260;
    static constexpr std::size_t kDescriptionBytes = 1024;
    static constexpr std::size_t kConsoleLogBytes = 20480;
    static constexpr int kAccountLimit = 250;
    static constexpr int kDescriptionLimit = 1014;

    explicit CFaultSenderDlg(FaultSenderContext context);

    //! Runs the dialog modally in \p host. \return the dialog's result.
    int DoModal(DialogHost& host);

    // Events of the window.
    bool OnInitDialog() override;
    void OnCommand(int id, int notifyCode) override;
    void OnSysCommand(int commandId) override;
    void OnClose() override;
    void OnTimer(unsigned id) override;
    void OnPostedMessage(std::uint32_t message, std::int32_t first, std::int32_t second) override;
    void OnDestroy() override;

    // Operations, as the buttons and the worker's messages run them.
    void OnSend();
    void OnDecline();
    void OnMoreInfo();
    //! \return 0 always.
    int OnUploadStatus(std::int32_t code, std::int32_t value);
    void ShowMaxTextMessage(int limit);
    void SetSendState(SendState state);
    void SetCollapsed(bool collapsed);
    //! Sets m_strDumpPath to the dump whose name sorts last among the user's own regular
    //! files, or empty.
    void FindLatestDump();
    //! Shows an error box when the program's own path has no folder part.
    void CheckModulePath();

    // The restart countdown.
    void StartRestartCountdown();
    void StopRestartCountdown();
    void SaveRestartBookkeeping();

    //! \return the program's folder with its trailing separator, empty when the path has
    //! no folder part.
    std::string ProgramFolder() const;

    std::string m_szConsoleLog; //!< handed to every upload; nothing fills it
    std::string m_strDumpPath;
    std::shared_ptr<CHttpUploadProc> m_pUploadThread;
    SendState m_nSendState = SEND_IDLE;
    bool m_bCollapsed = false;
    unsigned m_nCountdownTimer = 0;
    std::int32_t m_nRestartCount = 0;
    std::uint32_t m_nSecondsLeft = 0;
    bool m_bUnattended = false;
    bool m_bRestart = false;

private:
    void CountdownTick();
    std::string ApplicationTitle() const;
    int AppMessageBox(const std::string& text, BoxButtons buttons, BoxIcon icon);

    FaultSenderContext m_context;
};

} // namespace kelo::crash
