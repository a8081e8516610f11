/*
 * Records a client start and sets up the crash handler, both relative to the folder of the
 * executable path given to the constructor. The constructor reads the product version from that
 * executable once. recordStart appends the version to the starts file, and installCrashHandler
 * passes it on along with the dump folder, the reporter program and the crash exit code.
 */
#include "KeloTalkStub.h"

#include "kelo/platform/CrashHandler.h"
#include "kelo/platform/ProductVersion.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kelo::client_stub {

KeloTalkStub::KeloTalkStub(const QString& executablePath)
    : installFolder_(QFileInfo(executablePath).absolutePath()),
      version_(QString::fromStdString(platform::fileProductVersion(executablePath.toStdString()))) {
}

bool KeloTalkStub::recordStart() const {
    const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODate) + u'\t' + version_ +
                             u'\t' + QDir::currentPath() + u'\n')
                                .toUtf8();
    QFile starts(installFolder_ + QStringLiteral("/KeloTalk.starts"));
    // Append mode keeps the lines of earlier starts, and a short write counts as failure.
    return starts.open(QIODevice::WriteOnly | QIODevice::Append) &&
           starts.write(line) == line.size();
}

bool KeloTalkStub::installCrashHandler() const {
    platform::CrashHandlerSetup setup;
    const QDir install(installFolder_);
    setup.dumpFolder =
        QDir::toNativeSeparators(install.filePath(QStringLiteral("dump"))).toStdString();
    setup.reporterPath =
        QDir::toNativeSeparators(install.filePath(QStringLiteral("FaultSender.exe"))).toStdString();
    setup.productVersion = version_.toStdString();
    setup.exitCode = crashExitCode;
    return platform::installCrashHandler(setup);
}

} // namespace kelo::client_stub
