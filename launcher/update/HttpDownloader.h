#pragma once

#include "DownloadPlan.h"
#include "RequestWindow.h"
#include "UpdateListCheck.h"
#include "stMFTFileInfo.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QtGlobal>

#include <memory>

class FileReception;

//! Fetches one update into the staging folder: the file list, then one after the other
//! the file of every "+" entry except the list's last. The requests of the next few files go
//! out ahead on the connection pool (RequestWindow), so no file waits a round trip for its
//! request, but each answer is only read, written, hashed, labelled and counted when its file's
//! turn comes: what the user and the staging folder see follows the list's order. Progress and
//! problems go to the update dialog; at the end the dialog gets onMFTFilesDownloadFinished() or,
//! for any failure, onMFTFilesDownloadFailed(). Files are streamed to a temporary file beside
//! their staging name (FileReception) and renamed only when complete and of the listed size; no
//! answer is read past its bound (NetworkLimits) or its listed size. With an update key (the
//! context's updatePublicKey) the signed manifest beside the list is fetched into the staging
//! folder too, and no entry is used before the list's signature and trust are checked
//! (UpdateListCheck), and a file is renamed onto its staging name only when its SHA-256,
//! computed while it streamed, is the signed one; a file may then come as a patch or compressed
//! (DownloadPlan), and the whole file in its place when that fails. Every refusal names its
//! reason in one line on standard error.
class HttpDownloader : public QObject {
    Q_OBJECT

public:
    explicit HttpDownloader(QObject* parent = nullptr);
    ~HttpDownloader() override;

    //! Starts the run: \p fileListUrl first; the entries' files lie below \p reposUrl.
    void downloadFileList(const QUrl& reposUrl, const QUrl& fileListUrl,
                          const UpdateVersions& versions);

    //! \return the entries of the parsed file list, in file order.
    const QList<stMFTFileInfo>& fileList() const { return plan.entries(); }

    //! A request that sends no byte for this long fails.
    static constexpr int transferTimeoutMs = 60000;
    //! How many connections the transport keeps to one server.
    static constexpr int connectionsPerServer = 6;
    //! At most this many file requests are out at once, the file being written included: the
    //! transport sends them on connectionsPerServer connections as these come free (Qt
    //! Network pipelines up to 3 on each).
    static constexpr int requestsInFlight = connectionsPerServer * 3;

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
    //! Where the run is: each stage's answers are bounded and checked in their own way.
    enum class Stage { idle, list, manifest, files, failed };

    void answerEnded(UpdateAnswer* answer);
    void startFiles();
    void fallBackToTheWholeFile();
    void startNextFile(std::unique_ptr<UpdateAnswer> next);
    void fileDone();
    bool answerComplete(const UpdateAnswer& finished) const;
    void refuse(const QString& reason);
    void fetchManifest();
    bool isTheSignedFile();
    bool patchRoadDone();
    void showProgress() const;
    void clearStagingFolder() const;
    void createStagingFolderFor(const QString& path) const;

    Stage stage = Stage::idle;
    QUrl reposUrl;
    UpdateListCheck listCheck;
    DownloadPlan plan;
    //! Holds the transport: outlives every answer below.
    RequestWindow window;
    //! The answer being written: the list's, the manifest's, or the file's whose turn it is.
    std::unique_ptr<UpdateAnswer> reply;
    std::unique_ptr<FileReception> reception;
    //! Ends the answer being written when it sends nothing for transferTimeoutMs; answers sent
    //! ahead may wait their turn for longer.
    QTimer stallTimer;
    stMFTFileInfo current;
    int fileIndex = 0;
    qint64 receivedBytes = 0;
};
