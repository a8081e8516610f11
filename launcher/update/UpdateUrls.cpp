#include "UpdateUrls.h"

QUrl updateNotesUrl(const QUrl& reposUrl, const QString& infoFileName) {
    QString text = reposUrl.toString();
    text.remove(QStringLiteral("repos/"), Qt::CaseSensitive);
    return QUrl(text + infoFileName);
}

QUrl entryFileUrl(const QUrl& reposUrl, const QString& path, bool newFolder) {
    return QUrl(reposUrl.toString() + (newFolder ? QStringLiteral("/") : QString()) + path);
}
