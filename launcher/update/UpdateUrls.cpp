/*
 * Builds the update's addresses from the addresses in the server's answer by plain text edits.
 */
#include "UpdateUrls.h"

QUrl updateNotesUrl(const QUrl& reposUrl, const QString& infoFileName) {
    QString text = reposUrl.toString();
    text.remove(QStringLiteral("repos/"), Qt::CaseSensitive);
    return QUrl(text + infoFileName);
}

QUrl entryFileUrl(const QUrl& reposUrl, const QString& path, bool newFolder) {
    return QUrl(reposUrl.toString() + (newFolder ? QStringLiteral("/") : QString()) + path);
}

QUrl manifestUrl(const QUrl& fileListUrl, const QString& manifestName) {
    QUrl url = fileListUrl;
    QString path = url.path();
    // With no slash, lastIndexOf gives -1 and the path is truncated to empty, so the result is
    // just manifestName.
    path.truncate(path.lastIndexOf(QLatin1Char('/')) + 1);
    url.setPath(path + manifestName);
    return url;
}

QUrl releaseFileUrl(const QUrl& reposUrl, const QString& relative) {
    QString text = reposUrl.toString();
    if (text.endsWith(QStringLiteral("repos/")))
        text.chop(6);
    return QUrl(text + relative);
}
