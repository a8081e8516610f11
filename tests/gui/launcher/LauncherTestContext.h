#pragma once

#include "KeloVersionCheck.h"
#include "LauncherContext.h"
#include "StartKeloDlg.h"

#include "kelo/test/TempFolder.h"

#include <QApplication>
#include <QSettings>
#include <QStringList>
#include <QTextBrowser>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>

namespace kelo::test {

//! A launcher context over a temporary installation folder, with its settings in a
//! Kelo.ini there and the hidden update dialog, as start-up leaves them.
class LauncherTestContext {
public:
    LauncherTestContext() {
        context.applicationDir = QString::fromStdString(install.path().string());
        context.settingsStore =
            new QSettings(context.applicationDir + "/Kelo.ini", QSettings::IniFormat);
        LauncherContext::setCurrent(&context);
    }
    ~LauncherTestContext() {
        delete context.versionCheck;
        delete context.dialog;
        delete context.settingsStore;
        LauncherContext::setCurrent(nullptr);
    }

    //! Creates the dialog and starts recording every text its text area receives.
    StartKeloDlg& createDialog() {
        context.dialog = new StartKeloDlg;
        QObject::connect(context.dialog->txtInfoTitle, &QTextBrowser::textChanged,
                         [this] { texts.append(context.dialog->txtInfoTitle->toPlainText()); });
        return *context.dialog;
    }

    std::filesystem::path path(const std::filesystem::path& relative) const {
        return install.path() / relative;
    }

    TempFolder install;
    LauncherContext context;
    QStringList texts;
};

//! The event loop ended because the condition became true.
constexpr int settledCode = 4242;
//! The event loop ended because the condition did not become true in time.
constexpr int timedOutCode = 4343;

//! Runs \p start inside the application's event loop, as the launcher runs its handlers,
//! until the code under test ends the loop itself or \p settled holds while no modal box
//! is open. \return the loop's exit code: the launcher's own, settledCode or timedOutCode.
inline int runEventLoop(const std::function<void()>& start, const std::function<bool()>& settled,
                        int timeoutMs = 15000) {
    QTimer starter;
    starter.setSingleShot(true);
    QObject::connect(&starter, &QTimer::timeout, start);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QApplication::activeModalWidget() && settled())
            QCoreApplication::exit(settledCode);
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(timedOutCode); });
    starter.start(0);
    poll.start(10);
    limit.start(timeoutMs);
    return QCoreApplication::exec();
}

} // namespace kelo::test
