#include "VersionAnswer.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString versionPattern = QStringLiteral("[0-9]{1},[0-9]{1},[0-9]{1},[0-9]{4}");

// The base address is escaped and anchored, so no other host can stand in front of it.
bool isAddressOf(const QString& piece, const QString& baseAddress, const QString& tail) {
    const QRegularExpression pattern(
        QStringLiteral("^(") + QRegularExpression::escape(baseAddress) +
        QStringLiteral("/OlineUpDate/") + versionPattern + tail + QStringLiteral(")"));
    return pattern.match(piece).hasMatch();
}

} // namespace

VersionAnswer VersionAnswer::parse(const QString& body, const QString& baseAddress) {
    VersionAnswer answer;
    if (body.contains(QStringLiteral("false"), Qt::CaseInsensitive))
        return answer;
    // A server's line break must not end up inside an address, so pieces are trimmed
    // before the empty ones are dropped.
    QStringList pieces;
    for (const QString& piece : body.split(QLatin1Char('#'))) {
        if (!piece.trimmed().isEmpty())
            pieces.append(piece.trimmed());
    }
    if (pieces.size() != 3)
        return answer;
    answer.failed = false;
    answer.latestVersion = pieces.at(0);
    answer.fileListAddress = pieces.at(1);
    answer.reposAddress = pieces.at(2);

    // The whole piece is the version: text around it would be shown on the dialog.
    const bool valid =
        QRegularExpression(QRegularExpression::anchoredPattern(versionPattern))
            .match(answer.latestVersion)
            .hasMatch() &&
        isAddressOf(answer.fileListAddress, baseAddress, QStringLiteral("/mft_files.txt")) &&
        isAddressOf(answer.reposAddress, baseAddress, QStringLiteral("/repos"));
    if (!valid) {
        answer.latestVersion.clear();
        answer.fileListAddress.clear();
        answer.reposAddress.clear();
    }
    return answer;
}

bool isUpdateOffered(const QString& installed, const QString& latest) {
    return installed < latest || installed == QLatin1String("9,9,9,0000");
}
