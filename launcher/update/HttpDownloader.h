#pragma once

#include "SignedList.h"
#include "StagingFolderPlan.h"
#include "stMFTFileInfo.h"

#include <kelo/platform/HttpTransport.h>

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QtGlobal>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

class PatchDecoder;
class StagingFile;
struct MFTFileList;

namespace kelo::platform {
class Sha256;
} // namespace kelo::platform

//! The versions an update runs between, as the version check learnt them.
struct UpdateVersions {
    QString installed;
    //! The version the server's answer named; the file list must carry exactly it.
    QString latest;
};

//! Fetches one update into the staging folder: the file list, then one after the other
//! the file of every "+" entry except the list's last. The requests of the next few files go
//! out ahead on the connection pool, so no file waits a round trip for its request, but each
//! answer is only read, written, hashed, labelled and counted when its file's turn comes: what
//! the user and the staging folder see follows the list's order. Progress and problems go to the
//! update dialog; at the end the dialog gets onMFTFilesDownloadFinished() or, for any
//! failure, onMFTFilesDownloadFailed(). Files are streamed to a temporary file beside
//! their staging name and renamed only when complete and of the listed size; no answer is
//! read past its bound (NetworkLimits) or its listed size. With an update key (the context's
//! updatePublicKey) the signed manifest beside the list is fetched into the staging folder
//! too, and no entry is used before the list's signature and trust are checked, and a
//! file is renamed onto its staging name only when its SHA-256, computed while it streamed,
//! is the signed one. Every refusal names its reason in one line on standard error.
class HttpDownloader : public QObject {
    Q_OBJECT

public:
    explicit HttpDownloader(QObject* parent = nullptr);
    ~HttpDownloader() override;

    //! Starts the run: \p fileListUrl first; the entries' files lie below \p reposUrl.
    void downloadFileList(const QUrl& reposUrl, const QUrl& fileListUrl,
                          const UpdateVersions& versions);

    //! \return the entries of the parsed file list, in file order.
    const QList<stMFTFileInfo>& fileList() const { return entries; }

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
    //! One answer of the server; its address names it when it passes a bound.
    struct Answer {
        QUrl url;
        qint64 maxBytes = 0;
        qint64 bufferBytes = 0;
        std::chrono::milliseconds deadline{0};
        quint64 serial = 0;
        //! Its end was told while it waited its turn.
        bool finished = false;
        std::unique_ptr<kelo::platform::HttpTransfer> transfer;
    };

    std::unique_ptr<Answer> request(const QUrl& url, qint64 maxBytes,
                                    std::chrono::milliseconds deadline, qint64 bufferBytes,
                                    std::chrono::milliseconds stallTimeout = {},
                                    bool urgent = false);
    void answerEnded(Answer* answer);
    void startRequest(const QUrl& url, qint64 maxBytes);
    void openConnectionsAhead();
    void startFiles();
    void chooseRoads();
    qint64 wireBytesOf(qsizetype index) const;
    bool isUnsized(qsizetype index) const;
    void fallBackToTheWholeFile();
    bool patchRoadDone();
    //! Writes \p size decoded bytes at \p piece to the staging file and its digest.
    bool writeDecoded(const char* piece, qsizetype size);
    void requestAhead();
    void startNextFile(std::unique_ptr<Answer> next);
    void abortRequestsAhead();
    void restartStallTimer();
    void createStagingFolderFor(const QString& path) const;
    bool downloadComplete(const Answer& finished) const;
    void refuse(const QString& reason);
    void fetchManifest();
    QString signatureProblem(const QByteArray& listBytes);
    QString listProblem(const MFTFileList& list) const;
    bool isTheSignedFile();
    void showProgress() const;
    void clearStagingFolder() const;

    QList<stMFTFileInfo> entries;
    QSet<qsizetype> unsizedEntries;
    //! Outlives every answer below.
    std::unique_ptr<kelo::platform::HttpTransport> transport;
    quint64 answersMade = 0;
    //! The answer being written: the list's, or the file's whose turn it is.
    std::unique_ptr<Answer> reply;
    //! A request sent ahead and not yet read, with its entry's index.
    struct AheadRequest {
        qsizetype index;
        std::unique_ptr<Answer> reply;
    };
    std::deque<AheadRequest> ahead;
    //! The first entry not yet requested.
    qsizetype nextToRequest = 0;
    StagingFolderPlan folderPlan;
    //! Ends the answer being written when it sends nothing for transferTimeoutMs; answers sent
    //! ahead may wait their turn for longer.
    QTimer stallTimer;
    std::unique_ptr<StagingFile> file;
    stMFTFileInfo current;
    qint64 currentBytes = 0;
    qint64 currentLimit = 0;
    bool writeFailed = false;
    bool pastLimit = false;
    //! The list, then for a signed update its manifest, is being fetched.
    bool fetchingList = false;
    bool fetchingManifest = false;
    bool failed = false;
    bool busy = false;
    QUrl reposUrl;
    QUrl listUrl;
    UpdateVersions versions;
    //! The verified list of a signed update; nothing while unsigned.
    std::optional<kelo::update_format::SignedListInfo> signedList;
    //! The digest of the file being fetched, for a signed update.
    std::unique_ptr<kelo::platform::Sha256> digest;
    //! How a "+" entry's file comes: whole, or as a patch or compressed, from this address of
    //! this many bytes.
    struct Road {
        QUrl url;
        qint64 wireBytes = 0;
        QString basePath; //!< the installed file a patch applies to
        std::vector<kelo::update_format::SignedFrame> frames; //!< of the patch or compressed file
        bool whole = true;
        bool newFolder = false; //!< the first entry of a staging sub-folder not made before
    };
    std::vector<Road> roads;
    //! Decodes the patch or compressed form being fetched; nothing for a whole file.
    std::unique_ptr<PatchDecoder> decoder;
    bool decodeFailed = false;
    int fileIndex = 0;
    qint64 totalBytes = 0;
    qint64 receivedBytes = 0;
};
