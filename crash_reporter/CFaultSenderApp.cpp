#include "CFaultSenderApp.h"

#include "FaultSenderResources.h"

namespace kelo::crash {

CFaultSenderApp::CFaultSenderApp(FaultSenderServices services) : m_services(std::move(services)) {}

bool CFaultSenderApp::InitInstance() {
    CFaultSenderDlg dialog(m_services.context);
    {
        // The window goes with its host: posts of a worker still running are dropped.
        const std::unique_ptr<DialogHost> host = m_services.createHost(faultSenderDialogTemplate());
        dialog.DoModal(*host);
    }

    // The launcher is started before the wait, so the client comes back at once.
    const std::string programFolder = dialog.ProgramFolder();
    if (dialog.m_bRestart && m_services.startProgram) {
        m_services.startProgram(kLauncherName, programFolder);
    }
    if (dialog.m_pUploadThread) {
        return dialog.m_pUploadThread->WaitForEnd(m_services.workerWait);
    }
    return true;
}

} // namespace kelo::crash
