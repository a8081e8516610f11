#include "ClientLaunch.h"

#include "KeloVersionCheck.h"
#include "LauncherContext.h"

#include <kelo/platform/ExecutablePath.h>
#include <kelo/platform/ProductVersion.h>
#include <kelo/platform/ProgramStart.h>
#include <kelo/platform/UpdateLock.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace {

// The texts of the client launch, in the translation context "ClientLaunch".
struct ClientLaunch {
    Q_DECLARE_TR_FUNCTIONS(ClientLaunch)
};

} // namespace

QString installedVersion() {
    LauncherContext& context = *LauncherContext::current();
    // The store is the user's, shared by every installation the user runs; only one the user
    // updates may keep its version there. One the package manager updates (a system-wide
    // copy) is at the version of its own client, and records nothing.
    if (!KeloVersionCheck::isInstallationWritable())
        return fileProductVersion(context.settings.clientExeName);
    const QVariant stored = context.settingsStore->value(context.settings.versionKey);
    // An INI file written by hand holds the version unquoted, which the store reads as
    // a list of its comma-separated fields.
    QString version = stored.typeId() == QMetaType::QStringList
                          ? stored.toStringList().join(QLatin1Char(','))
                          : stored.toString();
    if (!version.isEmpty()) {
        version.remove(QLatin1Char(' '));
        version.replace(QLatin1Char('.'), QLatin1Char(','));
    } else {
        version = fileProductVersion(context.settings.clientExeName);
        if (!version.isEmpty())
            context.settingsStore->setValue(context.settings.versionKey, version);
    }
    return version;
}

QString installedVersionLabel(const QString& version) {
    return ClientLaunch::tr("当前版本： ") + version;
}

QString fileProductVersion(const QString& fileName) {
    const QString path =
        QDir::toNativeSeparators(LauncherContext::current()->installedFile(fileName));
    if (!QFile::exists(path))
        return QString();
    QString version = QString::fromUtf8(kelo::platform::fileProductVersion(path.toStdString()));
    // A version block may count the terminating zero in the text's length.
    while (version.endsWith(QChar(0)))
        version.chop(1);
    return version;
}

QString folderOfOwnExecutable() {
    const QString own = QString::fromStdString(kelo::platform::ownExecutablePath());
    const qsizetype at = own.indexOf(QStringLiteral("StartKelo.exe"), 0, Qt::CaseSensitive);
    return at < 0 ? QString() : own.left(at);
}

QString launchClient() {
    const LauncherContext& context = *LauncherContext::current();
    if (!QFile::exists(context.installedFile(context.settings.clientExeName)))
        return ClientLaunch::tr("无法找到 Kelo 的可执行程序，您可能需要重新安装 Kelo ！");
    const QString folder = folderOfOwnExecutable();
    if (folder.isEmpty() ||
        !kelo::platform::startProgram((folder + context.settings.clientExeName).toStdString()))
        return ClientLaunch::tr("无法正常启动 Kelo 程序，您可能需要重新安装 Kelo ！");
    QCoreApplication::exit(0);
    return QString();
}

bool applierIsAtWork() {
    return kelo::platform::UpdateLock::isApplying(
        (LauncherContext::current()->applicationDir + QLatin1Char('/')).toStdString());
}
