#include "KeloTalkStub.h"

#include "kelo/platform/ProductVersion.h"
#include "kelo/platform/ProgramStart.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace kelo::client_stub {

namespace {

constexpr int dumpSize = 8192;

} // namespace

KeloTalkStub::KeloTalkStub(const QString& executablePath)
    : installFolder_(QFileInfo(executablePath).absolutePath()),
      version_(QString::fromStdString(platform::fileProductVersion(executablePath.toStdString()))) {
}

bool KeloTalkStub::recordStart() const {
    const QByteArray line = (QDateTime::currentDateTime().toString(Qt::ISODate) + u'\t' + version_ +
                             u'\t' + QDir::currentPath() + u'\n')
                                .toUtf8();
    QFile starts(installFolder_ + QStringLiteral("/KeloTalk.starts"));
    return starts.open(QIODevice::WriteOnly | QIODevice::Append) &&
           starts.write(line) == line.size();
}

QString KeloTalkStub::writeDump() const {
    QDir install(installFolder_);
    if (!install.mkpath(QStringLiteral("dump")))
        return {};
    const QDateTime now = QDateTime::currentDateTime();
    const QString path =
        install.filePath(QStringLiteral("dump/") + now.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
                         QStringLiteral(".dat"));
    // A text head that names the dump, every byte value once, then a text filler.
    QByteArray content = "KELO-DUMP version=" + version_.toUtf8() +
                         " time=" + now.toString(Qt::ISODate).toUtf8() + "\n";
    for (int b = 0; b < 256; ++b)
        content.append(static_cast<char>(b));
    const QByteArray filler = "KeloTalk simulated crash dump\n";
    while (content.size() < dumpSize)
        content.append(filler);
    content.truncate(dumpSize);

    QFile dump(path);
    if (!dump.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        dump.write(content) != content.size())
        return {};
    return path;
}

QString KeloTalkStub::simulateCrash() const {
    const QString dump = writeDump();
    if (dump.isEmpty())
        std::fprintf(stderr, "KeloTalk: cannot write a crash dump in %s/dump\n",
                     qPrintable(installFolder_));
    const QString reporter = installFolder_ + QStringLiteral("/FaultSender.exe");
    if (!platform::startProgram(reporter.toStdString()))
        std::fprintf(stderr, "KeloTalk: cannot start %s\n", qPrintable(reporter));
    return dump;
}

} // namespace kelo::client_stub
