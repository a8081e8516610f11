#pragma once

#include "stMFTFileInfo.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <QtGlobal>

#include <memory>

class QNetworkReply;
class StagingFile;

//! Fetches one update into the staging folder: the file list, then one after the other
//! the file of every "+" entry except the list's last. Progress and problems go to the
//! update dialog; at the end the dialog gets onMFTFilesDownloadFinished() or, for any
//! failure, onMFTFilesDownloadFailed(). Files are streamed to a temporary file beside
//! their staging name and renamed only when complete and of the listed size.
class HttpDownloader : public QObject {
    Q_OBJECT

public:
    explicit HttpDownloader(QObject* parent = nullptr);
    ~HttpDownloader() override;

    //! Starts the run: \p fileListUrl first; the entries' files lie below \p reposUrl.
    void downloadFileList(const QUrl& reposUrl, const QUrl& fileListUrl);

    //! \return the entries of the parsed file list, in file order.
    const QList<stMFTFileInfo>& fileList() const { return entries; }

    //! A request that sends no byte for this long fails.
    static constexpr int transferTimeoutMs = 60000;

signals:
    void mftfileGetOK();
    void getMFTFiles();
    void getMFTFilesOK();
    void getMFTFilesFailed();

public slots:
    //! Starts downloading \p url into the staging file of \p pstInfo; ignored while a
    //! download runs.
    void downloadFile(const QUrl& url, const stMFTFileInfo& pstInfo);
    void httpFinished();
    void httpReadyRead();
    void on_mftfileGetOK();
    void on_getMFTFiles();
    void on_getMFTFilesOK();
    void on_getMFTFilesFailed();

private:
    void startRequest(const QUrl& url);
    bool createStagingFolderFor(const QString& path) const;
    bool downloadComplete(const QNetworkReply* finished) const;

    QList<stMFTFileInfo> entries;
    QNetworkAccessManager manager;
    QNetworkReply* reply = nullptr;
    std::unique_ptr<StagingFile> file;
    stMFTFileInfo current;
    qint64 currentBytes = 0;
    bool writeFailed = false;
    bool fetchingList = false;
    bool failed = false;
    bool busy = false;
    QUrl reposUrl;
    int fileIndex = 0;
    qint64 totalBytes = 0;
    qint64 receivedBytes = 0;
};
