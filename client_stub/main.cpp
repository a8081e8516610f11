/*
 * Runs the client program. It parses options, picks a GUI or core application, records the start,
 * refuses a second running copy and sets up the crash handler. It then either crashes at once or
 * shows the window and waits in the event loop. The start is recorded even when another copy holds
 * the running mark, and the crash handler is in place before any simulated crash.
 */
#include "CrashSite.h"
#include "KeloTalkStub.h"
#include "StubOptions.h"
#include "StubWindow.h"

#include "kelo/platform/ExecutablePath.h"
#include "kelo/platform/RunningMark.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace kelo::client_stub;

namespace {

// No display is assumed when Qt is forced onto the offscreen or minimal platform, or when neither
// DISPLAY nor WAYLAND_DISPLAY is set.
bool displayAvailable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal")
        return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const StubOptions options = parseStubOptions(arguments);
    for (const std::string& unknown : options.unknown)
        std::fprintf(stderr, "KeloTalk: ignoring %s\n", unknown.c_str());

    const bool headless = options.headless || !displayAvailable();
    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);

    const KeloTalkStub stub(QString::fromStdString(kelo::platform::ownExecutablePath()));
    if (!stub.recordStart())
        std::fprintf(stderr, "KeloTalk: cannot record the start in %s\n",
                     qPrintable(stub.installFolder()));

    const auto mark = kelo::platform::RunningMark::acquire("OrventKeloTalk");
    if (!mark) {
        std::fprintf(stderr, "KeloTalk: already running\n");
        return EXIT_FAILURE;
    }

    if (!stub.installCrashHandler())
        std::fprintf(stderr, "KeloTalk: no crash handler, a crash leaves no dump\n");
    if (options.crash)
        crashInVoiceEngine();

    std::unique_ptr<StubWindow> window;
    if (!headless) {
        window = std::make_unique<StubWindow>(stub.version());
        QObject::connect(window.get(), &StubWindow::crashRequested, app.get(),
                         [] { crashInVoiceEngine(); });
        window->show();
    }
    // Without --exit-after-ms the loop runs until the window is closed or, when headless, until
    // the process is ended from outside.
    if (options.exitAfterMs)
        QTimer::singleShot(*options.exitAfterMs, app.get(), [] { QCoreApplication::exit(0); });
    return app->exec();
}
