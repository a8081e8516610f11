#pragma once

#include "CFaultSenderDlg.h"
#include "DialogHost.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kelo::crash {

//! What the crash reporter's application flow takes from its surroundings.
struct FaultSenderServices {
    FaultSenderContext context;
    //! Makes the window a dialog template is shown in.
    std::function<std::unique_ptr<DialogHost>(const DialogTemplate&)> createHost;
    //! Starts a program by file name relative to a folder, which becomes its working folder.
    std::function<bool(const std::string& file, const std::string& folder)> startProgram;
    //! How long the end waits for an upload worker still referenced.
    std::chrono::milliseconds workerWait{30000};
};

//! The crash reporter's whole life: the dialog, then the launcher when the restart box
//! is ticked, then a bounded wait for an upload still under way.
class CFaultSenderApp {
public:
    static constexpr const char* kLauncherName = "StartKelo.exe";

    explicit CFaultSenderApp(FaultSenderServices services);

    //! Runs the flow. \return false when an upload worker is still running after the wait,
    //! so the process must end without waiting for it.
    bool InitInstance();

private:
    FaultSenderServices m_services;
};

} // namespace kelo::crash
