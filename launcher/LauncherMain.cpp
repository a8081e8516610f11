#include "LauncherMain.h"

#include "ApplierSwap.h"
#include "CertificateTrust.h"
#include "ClientLaunch.h"
#include "KeloMsgBox.h"
#include "KeloVersionCheck.h"
#include "LauncherContext.h"
#include "LauncherStartup.h"
#include "StartKeloDlg.h"

#include <TransactionRecovery.h>
#include <UpdateJournal.h>
#include <kelo/platform/FileOperations.h>
#include <kelo/platform/MessageBox.h>
#include <kelo/platform/Processor.h>
#include <kelo/platform/RunningMark.h>
#include <kelo/platform/UpdateLock.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include <cstdlib>

namespace {

// An update that a crash or power cut left half-done (the update's files, or the applier
// the launcher was swapping) is ended before the installed version
// is read. A running applier or a downloading launcher holds the lock and ends it itself.
// \return false when an unfinished update is left that cannot be ended.
bool recoverUnfinishedUpdate(const QString& installFolder, const std::string& updatePublicKey) {
    const std::string folder = (installFolder + QLatin1Char('/')).toStdString();
    const kelo::platform::UpdateLockAttempt attempt =
        kelo::platform::UpdateLock::tryAcquire(folder);
    if (attempt.lock) {
        ApplierSwap(kelo::platform::FileOperations::system(), folder).endLeftBehind();
        return kelo::installation::recoverUnfinishedUpdate(kelo::platform::FileOperations::system(),
                                                           folder, updatePublicKey);
    }
    return attempt.busy() || !kelo::platform::nameExists(folder + kelo::installation::kJournalName);
}

} // namespace

int launcherMain(int argc, char** argv, const LauncherBuild& build) {
    if (!kelo::platform::processorHasMmxAndSse()) {
        kelo::platform::showNotice("Kelo",
                                   "Kelo requires a SSE capable processor (Pentium 3 / Ahtlon-XP)",
                                   kelo::platform::NoticeIcon::Error);
        std::exit(0);
    }
    requireToolkitVersion(argc, argv, "4.4.1");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelo"));
    QApplication::setApplicationVersion(QStringLiteral("0,9,0,0182"));
    QApplication::setOrganizationName(QStringLiteral("Orvent"));
    QApplication::setOrganizationDomain(QStringLiteral("orvent.net"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Lives until the process ends, as every part may reach it until then.
    auto* context = new LauncherContext;
    LauncherContext::setCurrent(context);

    // The client holds this mark while it runs; the launcher only probes it.
    if (kelo::platform::RunningMark::isHeldElsewhere("OrventKeloTalk")) {
        KeloMsgBox(QApplication::translate("main", "Kelo 已经在运行了！")).exec();
        return 0;
    }
    // The applier starts the launcher again when it is done; a client started now would run
    // over files being replaced.
    if (applierIsAtWork())
        return 0;

    // Before the store is opened: it keeps what it read, and recovery may record a version.
    context->updatePublicKey = std::string(build.updatePublicKeyPem);
    const bool recovered =
        recoverUnfinishedUpdate(context->applicationDir, context->updatePublicKey);
    context->settingsStore = openSettingsStore(QApplication::applicationDirPath());
    context->settings.load(*context->settingsStore);
    const QString server = QString::fromLatin1(build.updateServer);
    const qsizetype hostStart = server.indexOf(QLatin1String("://")) + 3;
    context->settings.serverScheme = server.left(hostStart);
    context->settings.serverHost = server.mid(hostStart);
    if (context->settings.serverScheme == QLatin1String("https://"))
        trustDefaultCertificateAuthorities();
    applyStyleAndSkin(context->settings);

    const QString locale = QLocale::system().name();
    qWarning("Locale is %s", qPrintable(locale));
    const QString language = translationLanguage(context->settings, locale);

    QTranslator translator;
    if (translator.load(QApplication::translate("main", "Kelo_") + language,
                        QDir::currentPath() + QStringLiteral("/translation")))
        QApplication::installTranslator(&translator);

    context->dialog = new StartKeloDlg;
    // Over files that may be half updated no update is offered and no client started.
    if (recovered)
        context->versionCheck = new KeloVersionCheck;
    else
        context->dialog->showLocalFilesNotUpdated();

    QApplication::processEvents();
    QApplication::setQuitOnLastWindowClosed(false);
    const int result = QApplication::exec();

    delete context->versionCheck;
    context->versionCheck = nullptr;
    delete context->dialog;
    context->dialog = nullptr;
    delete context->settingsStore;
    context->settingsStore = nullptr;
    return result;
}
