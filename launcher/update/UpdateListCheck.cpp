/*
 * Checks a fetched file list before it is used. signatureProblem runs first on the raw bytes: with
 * an update key, it verifies them against the manifest staged beside the list and keeps the signed
 * information in signedList_. listProblem then checks the parsed list. Its version line must be a
 * version equal to the one in the server's answer. With signed information, it must also equal the
 * version folder in the list's address and pass trustProblem. Without a key both signed checks are
 * skipped.
 */
#include "UpdateListCheck.h"

#include "LauncherContext.h"
#include "MFTFileList.h"
#include "NetworkLimits.h"

#include "VersionPattern.h"

#include <kelo/platform/InstalledVersionStore.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <utility>

namespace {

// The version folder of the list's address ".../OlineUpDate/<version>/mft_files.txt?base=...":
// the path's last folder, whatever the query holds.
QString versionInPathOf(const QUrl& listUrl) {
    const QStringList parts = listUrl.path().split(QLatin1Char('/'));
    // E.g. the path "/OlineUpDate/1,2,3,4567/mft_files.txt" splits into "", "OlineUpDate",
    // "1,2,3,4567" and "mft_files.txt", giving the next-to-last part. A path with fewer than two
    // parts gives an empty string.
    return parts.size() >= 2 ? parts.at(parts.size() - 2) : QString();
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The version inside the answer's first piece, which may hold text around it.
QString versionIn(const QString& piece) {
    static const QRegularExpression pattern(QStringLiteral("[0-9],[0-9],[0-9],[0-9]{4}"));
    // When nothing matches, captured() returns an empty string.
    return pattern.match(piece).captured();
}

} // namespace

UpdateListCheck::UpdateListCheck(QUrl listUrl, UpdateVersions versions)
    : listUrl_(std::move(listUrl)), versions_(std::move(versions)) {}

QString UpdateListCheck::signatureProblem(const QByteArray& listBytes) {
    const LauncherContext& context = *LauncherContext::current();
    const std::string& key = context.updatePublicKey;
    if (key.empty())
        return QString();
    QFile manifest(context.stagedFile(QString::fromLatin1(kelo::update_format::kManifestName)));
    // With a key, a list with no staged manifest is refused before its bytes are checked.
    if (!manifest.open(QIODevice::ReadOnly))
        return QStringLiteral("the list has no signed manifest");
    // One byte past the limit is read, so an over-long manifest is not cut down to a size that
    // fits.
    const QByteArray manifestBytes = manifest.read(NetworkLimits::manifestBytes + 1);
    kelo::update_format::SignedListCheck verified = kelo::update_format::checkSignedList(
        std::string_view(listBytes.constData(), listBytes.size()),
        std::string_view(manifestBytes.constData(), manifestBytes.size()), key);
    if (!verified.info)
        return QString::fromStdString(verified.problem);
    signedList_ = std::move(verified.info);
    return QString();
}

QString UpdateListCheck::listProblem(const MFTFileList& list) const {
    const QString listVersion = list.version.value_or(QString());
    if (!list.version || !kelo::update_format::isVersionString(utf8(listVersion)))
        return QStringLiteral("the file list's version line is no version");
    if (listVersion != versionIn(versions_.latest))
        return QStringLiteral("the file list is for %1, the server named %2")
            .arg(listVersion, versions_.latest);
    // An unsigned list stops here: neither its address nor trustProblem is checked.
    if (!signedList_)
        return QString();
    // The address names the release too; a list moved to another release's place is refused.
    if (versionInPathOf(listUrl_) != listVersion)
        return QStringLiteral("the file list is for %1, its address names %2")
            .arg(listVersion, versionInPathOf(listUrl_));
    // Checked against the stored update sequence (0 when none is stored) and the current time in
    // seconds.
    return QString::fromStdString(kelo::update_format::trustProblem(
        *signedList_, utf8(listVersion), utf8(versions_.installed),
        kelo::platform::readUpdateSequence().value_or(0), QDateTime::currentSecsSinceEpoch()));
}
