#include "CFaultSenderApp.h"
#include "LastChanceHandler.h"
#include "Win32DialogHost.h"

#include "kelo/platform/ExecutablePath.h"
#include "kelo/platform/ProgramStart.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A crash of the crash reporter itself ends it quietly: no error box, no report, no restart.
LONG WINAPI endQuietly(EXCEPTION_POINTERS*) {
    std::_Exit(1);
}

} // namespace

// FaultSender.exe: runs after the voice client has crashed. It reads no arguments.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    ::SetUnhandledExceptionFilter(&endQuietly);
    kelo::crash::InstallLastChanceHandler();

    kelo::crash::FaultSenderServices services;
    services.context.ownPath = kelo::platform::ownExecutablePath();
    services.createHost = [instance](const kelo::crash::DialogTemplate& dialogTemplate) {
        return std::make_unique<kelo::crash::Win32DialogHost>(dialogTemplate, instance);
    };
    services.startProgram = [](const std::string& file, const std::string& folder) {
        return kelo::platform::startProgram(file, folder);
    };

    kelo::crash::CFaultSenderApp app(std::move(services));
    if (!app.InitInstance()) {
        // An upload still running ends with the process; nothing may be torn down under it.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
