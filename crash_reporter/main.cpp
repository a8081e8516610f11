#include "CFaultSenderApp.h"
#include "LastChanceHandler.h"
#include "qt/QtDialogHost.h"

#include "kelo/platform/ExecutablePath.h"
#include "kelo/platform/ProgramStart.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

// FaultSender.exe: runs after the voice client has crashed. It reads no arguments of its
// own; the toolkit takes its standard ones.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    kelo::crash::InstallLastChanceHandler();
    // The per-user key of the application; the program stores nothing under it.
    QCoreApplication::setOrganizationName(QStringLiteral("应用程序向导生成的本地应用程序"));

    kelo::crash::FaultSenderServices services;
    services.context.ownPath = kelo::platform::ownExecutablePath();
    services.createHost = [](const kelo::crash::DialogTemplate& dialogTemplate) {
        return std::make_unique<kelo::crash::QtDialogHost>(dialogTemplate);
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
