#pragma once

#include <QString>
#include <QUrl>

//! Where the update notes lie: the repos address with every "repos/" removed, followed by
//! \p infoFileName. With the usual ".../<version>/repos/" this is the file list's folder.
QUrl updateNotesUrl(const QUrl& reposUrl, const QString& infoFileName);

//! Where the file of an entry lies: the repos address followed by \p path. The server
//! serves its files under two forms, and the first file of a newly created staging
//! sub-folder (\p newFolder) is requested with a "/" put in between.
QUrl entryFileUrl(const QUrl& reposUrl, const QString& path, bool newFolder);

//! Where the signed manifest of a file list lies: beside the list, with the list address's
//! query (which picks the list of a base) kept.
QUrl manifestUrl(const QUrl& fileListUrl, const QString& manifestName);

//! Where a smaller form of a file lies: in the release's folder, the repos address without
//! its "repos/", followed by \p relative (e.g. "patches/SHA256/PATH").
QUrl releaseFileUrl(const QUrl& reposUrl, const QString& relative);
