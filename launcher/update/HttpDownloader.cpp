#include "HttpDownloader.h"

#include "FileReception.h"
#include "LauncherContext.h"
#include "MFTFileList.h"
#include "NetworkLimits.h"
#include "PatchDecoder.h"
#include "ReplyBounds.h"
#include "StartKeloDlg.h"
#include "UpdateUrls.h"

#include <kelo/platform/FileSystem.h>

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

constexpr qint64 kReadBufferBytes = 1 << 20;

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

bool succeeded(int status) {
    return status >= 200 && status < 300;
}

} // namespace

HttpDownloader::HttpDownloader(QObject* parent)
    : QObject(parent), window(connectionsPerServer, requestsInFlight,
                              {.bytesArrived =
                                   [this](UpdateAnswer* answer) {
                                       if (reply.get() == answer)
                                           httpReadyRead();
                                   },
                               .ended = [this](UpdateAnswer* answer) { answerEnded(answer); }}) {
    connect(this, &HttpDownloader::mftfileGetOK, this, &HttpDownloader::on_mftfileGetOK);
    connect(this, &HttpDownloader::getMFTFiles, this, &HttpDownloader::on_getMFTFiles);
    connect(this, &HttpDownloader::getMFTFilesOK, this, &HttpDownloader::on_getMFTFilesOK);
    connect(this, &HttpDownloader::getMFTFilesFailed, this, &HttpDownloader::on_getMFTFilesFailed);
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(transferTimeoutMs);
    // Ends with an error, as a transfer timeout would; httpFinished() then fails the download.
    connect(&stallTimer, &QTimer::timeout, this, [this] {
        if (reply && stage == Stage::files)
            reply->transfer->abort();
    });
}

// The answers go before the window's transport, and with them their events.
HttpDownloader::~HttpDownloader() = default;

void HttpDownloader::downloadFileList(const QUrl& repos, const QUrl& fileListUrl,
                                      const UpdateVersions& versions) {
    reposUrl = repos;
    listCheck = UpdateListCheck(fileListUrl, versions);
    stage = Stage::list;
    const QString listName = LauncherContext::current()->settings.fileListName;
    downloadFile(fileListUrl, stMFTFileInfo{QStringLiteral("+"), listName, 0});
    // The files' requests wait for the checked list, but the pool's other connections to their
    // server may open meanwhile: their handshakes are then no longer on the way of the first
    // files. Nothing is requested on them; the list's request holds one connection already.
    window.openConnections(reposUrl, connectionsPerServer - 1);
}

void HttpDownloader::downloadFile(const QUrl& url, const stMFTFileInfo& pstInfo) {
    if (reply || reception || stage == Stage::failed)
        return;
    // The list is bounded by what the applier reads, a file by its listed size.
    const qint64 limit = stage == Stage::manifest ? NetworkLimits::manifestBytes
                         : stage == Stage::list   ? NetworkLimits::fileListBytes
                                                  : qMax<qint64>(0, pstInfo.size);
    const bool hashed = listCheck.signedList() && stage == Stage::files;
    reception = FileReception::open(LauncherContext::current()->stagedFile(pstInfo.path), limit,
                                    hashed, nullptr);
    if (!reception) {
        emit getMFTFilesFailed();
        return;
    }
    current = pstInfo;
    reply = window.request(url, limit, LauncherContext::current()->networkLimits.deadlineFor(limit),
                           kReadBufferBytes, std::chrono::milliseconds(transferTimeoutMs));
}

void HttpDownloader::answerEnded(UpdateAnswer* answer) {
    using kelo::platform::HttpFailure;
    answer->finished = true;
    const HttpFailure failure = answer->transfer->failure();
    if (failure == HttpFailure::tooLong)
        reportUpdateRefusal(
            answer->url.toString() +
            QStringLiteral(": the answer is longer than %1 bytes").arg(answer->maxBytes));
    else if (failure == HttpFailure::deadline)
        reportUpdateRefusal(answer->url.toString() +
                            QStringLiteral(": no complete answer within %1 s")
                                .arg(std::chrono::duration<double>(answer->deadline).count()));
    if (reply.get() == answer)
        httpFinished();
}

// The next entry's turn: its answer, sent ahead, streams into its staging file from now on.
void HttpDownloader::startNextFile(std::unique_ptr<UpdateAnswer> next) {
    const qint64 limit = plan.wireBytesOf(fileIndex);
    std::unique_ptr<PatchDecoder> decoder;
    if (!plan.isWhole(fileIndex)) {
        const FileRoad& road = plan.roadOf(fileIndex);
        decoder = std::make_unique<PatchDecoder>(road.basePath, current.size, road.frames);
    }
    reception = FileReception::open(LauncherContext::current()->stagedFile(current.path), limit,
                                    listCheck.signedList() != nullptr, std::move(decoder));
    if (!reception) {
        emit getMFTFilesFailed();
        return;
    }
    reply = std::move(next);
    // Room for the rest of the file, and for more than it, so that an answer too long is seen.
    reply->bufferBytes = std::min(kReadBufferBytes, limit + RequestWindow::aheadBufferBytes);
    reply->transfer->setBufferBytes(reply->bufferBytes);
    stallTimer.start();
    // What arrived while it waited is read now. Its end, when already told, is taken from the
    // event loop: a run of small files that all arrived ahead must not nest one call per file.
    if (reply->finished) {
        QMetaObject::invokeMethod(
            this,
            [this, serial = reply->serial] {
                if (reply && reply->serial == serial)
                    httpFinished();
            },
            Qt::QueuedConnection);
    } else {
        httpReadyRead();
    }
}

void HttpDownloader::httpReadyRead() {
    if (!reception || !reply)
        return;
    if (stage == Stage::files)
        stallTimer.start();
    const std::string bytes = reply->transfer->takeBytes();
    // An error page is drained but never stored, nor anything past the bound; httpFinished()
    // then fails the download.
    if (!succeeded(reply->transfer->status()))
        return;
    const qint64 before = reception->bytes();
    const bool useful = reception->take(QByteArrayView(bytes.data(), std::ssize(bytes)));
    if (stage == Stage::files) {
        receivedBytes += reception->bytes() - before;
        showProgress();
    }
    // A patch that does not decode: the whole file comes instead; the rest of this answer is of
    // no use.
    if (!useful)
        reply->transfer->abort();
}

// In whole numbers and held to the bar's range, whatever the server's sizes add up to.
void HttpDownloader::showProgress() const {
    const qint64 total = plan.totalBytes();
    if (total <= 0)
        return;
    const qint64 percent = std::clamp<qint64>(receivedBytes, 0, total) * 100 / total;
    LauncherContext::current()->dialog->progressBar->setValue(static_cast<int>(percent));
}

bool HttpDownloader::answerComplete(const UpdateAnswer& finished) const {
    const bool listStage = stage == Stage::list || stage == Stage::manifest;
    return finished.transfer->failure() == kelo::platform::HttpFailure::none &&
           succeeded(finished.transfer->status()) &&
           reception->trouble() == FileReception::Trouble::none &&
           (listStage || reception->bytes() == reception->limit() || plan.isUnsized(fileIndex));
}

void HttpDownloader::httpFinished() {
    if (!reply)
        return;
    httpReadyRead();
    const std::unique_ptr<UpdateAnswer> finished = std::move(reply);
    stallTimer.stop();
    if (!reception)
        return;
    if (reception->isDecoding()) {
        const bool done = answerComplete(*finished) && patchRoadDone() && reception->commit();
        reception.reset();
        if (done)
            fileDone();
        else
            fallBackToTheWholeFile();
        return;
    }
    const bool complete = answerComplete(*finished) && isTheSignedFile() && reception->commit();
    reception.reset(); // removes the temporary file of an incomplete download
    if (!complete) {
        // A manifest past its bound or deadline is named by answerEnded() already.
        const kelo::platform::HttpFailure failure = finished->transfer->failure();
        if (stage == Stage::manifest && failure != kelo::platform::HttpFailure::tooLong &&
            failure != kelo::platform::HttpFailure::deadline)
            reportUpdateRefusal(QStringLiteral("the list's signed manifest cannot be fetched"));
        emit getMFTFilesFailed();
        return;
    }
    if (stage == Stage::list && !LauncherContext::current()->updatePublicKey.empty()) {
        fetchManifest();
    } else if (stage == Stage::list || stage == Stage::manifest) {
        stage = Stage::files;
        emit mftfileGetOK();
    } else if (!plan.entries().isEmpty()) {
        fileDone();
    }
}

void HttpDownloader::fileDone() {
    ++fileIndex;
    if (fileIndex < plan.entries().size() - 1)
        emit getMFTFiles();
    else
        emit getMFTFilesOK();
}

// A signed update's list is used only with the manifest that signs it, staged beside it for
// the applier.
void HttpDownloader::fetchManifest() {
    stage = Stage::manifest;
    const QString name = QString::fromLatin1(kelo::update_format::kManifestName);
    downloadFile(manifestUrl(listCheck.listUrl(), name),
                 stMFTFileInfo{QStringLiteral("+"), name, 0});
}

// Whether a patch or compressed file ended whole, each of its frames the signed one, and
// decoded to exactly the signed file.
bool HttpDownloader::patchRoadDone() {
    const kelo::update_format::SignedFile* record =
        kelo::update_format::findSignedFile(*listCheck.signedList(), utf8(current.path));
    return record && reception->decodedWhole() && reception->hexDigest() == record->sha256Hex;
}

// The patch or compressed file failed (a changed installed file, a bad or cut patch, another
// result): the whole file is fetched in its place, in its turn, with nothing shown.
void HttpDownloader::fallBackToTheWholeFile() {
    const qint64 size = qMax<qint64>(0, current.size);
    const QUrl url = plan.fallBackToWhole(fileIndex);
    showProgress();
    // Before the requests sent ahead, whose answers may be paused on every connection.
    startNextFile(window.request(url, size,
                                 LauncherContext::current()->networkLimits.deadlineFor(size),
                                 kReadBufferBytes, {}, true));
}

void HttpDownloader::startFiles() {
    clearStagingFolder();
    fileIndex = 0;
    window.restart();
    emit getMFTFiles();
}

void HttpDownloader::refuse(const QString& reason) {
    reportUpdateRefusal(reason);
    emit getMFTFilesFailed();
}

// True for an unsigned update; otherwise whether the complete file's bytes are the signed ones.
// Only then is the file renamed onto its staging name, so a new applier is never moved into
// place unchecked.
bool HttpDownloader::isTheSignedFile() {
    if (!reception->isHashed())
        return true;
    const kelo::update_format::SignedFile* record =
        kelo::update_format::findSignedFile(*listCheck.signedList(), utf8(current.path));
    if (record && reception->hexDigest() == record->sha256Hex)
        return true;
    reportUpdateRefusal(
        QStringLiteral("the file %1 is not the one the list signs").arg(current.path));
    return false;
}

void HttpDownloader::on_mftfileGetOK() {
    const LauncherContext& context = *LauncherContext::current();
    StartKeloDlg* dialog = context.dialog;
    QFile list(context.stagedFile(context.settings.fileListName));
    // No failure signal: its text would replace this one at once. The dialog stays in its
    // downloading state, where cancelling closes it.
    if (!list.open(QIODevice::ReadOnly)) {
        dialog->txtInfoTitle->setText(tr("无法创建更新信息文件，请稍后再试……"));
        dialog->lblInfo->setText(QString());
        return;
    }
    QByteArray listBytes = list.read(NetworkLimits::fileListBytes);
    if (const QString problem = listCheck.signatureProblem(listBytes); !problem.isEmpty()) {
        refuse(problem);
        return;
    }
    QBuffer listData(&listBytes);
    listData.open(QIODevice::ReadOnly);
    std::optional<MFTFileList> parsed = MFTFileList::read(listData, context.settings);
    if (!parsed) {
        dialog->txtInfoTitle->setText(tr("验证更新信息错误，请重启更新……"));
        dialog->lblInfo->setText(QString());
        emit getMFTFilesFailed();
        return;
    }
    if (const QString problem = listCheck.listProblem(*parsed); !problem.isEmpty()) {
        refuse(problem);
        return;
    }
    plan.plan(std::move(parsed->entries), std::move(parsed->unsized), parsed->totalBytes,
              listCheck.signedList(), reposUrl);
    startFiles();
}

// Whatever an earlier run left is no part of this update (a stale mftapply.exe would be
// moved into place as if this list had brought it): only the list and its manifest stay.
void HttpDownloader::clearStagingFolder() const {
    const LauncherContext& context = *LauncherContext::current();
    const std::string staging =
        (context.installedFile(context.settings.stagingFolder)).toStdString();
    const std::string listName = context.settings.fileListName.toStdString();
    for (const std::string& name : kelo::platform::findEntries(staging, "*")) {
        if (name != listName && name != kelo::update_format::kManifestName)
            kelo::platform::deleteTree(staging + "/" + name);
    }
}

void HttpDownloader::on_getMFTFiles() {
    const LauncherContext& context = *LauncherContext::current();
    StartKeloDlg* dialog = context.dialog;
    if (dialog->progressBar->isHidden()) {
        dialog->progressBar->setValue(0);
        dialog->progressBar->show();
    }
    if (reply || reception || stage == Stage::failed)
        return;
    const QList<stMFTFileInfo>& entries = plan.entries();
    // The list's last entry is never fetched; entries other than "+" need no request.
    while (fileIndex < entries.size() - 1 &&
           entries.at(fileIndex).action != context.settings.addMarker)
        ++fileIndex;
    if (fileIndex >= entries.size() - 1) {
        if (fileIndex < 1)
            emit getMFTFilesFailed();
        else
            emit getMFTFilesOK();
        return;
    }
    // The first request out is the current entry's: requests go out in list order.
    window.fill(plan, context.settings.addMarker, context.networkLimits);
    std::unique_ptr<UpdateAnswer> next = window.takeNext();
    current = entries.at(fileIndex);
    createStagingFolderFor(current.path);
    dialog->lblInfo->setText(tr("正在下载 %1").arg(current.path));
    startNextFile(std::move(next));
}

void HttpDownloader::createStagingFolderFor(const QString& path) const {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        QDir().mkpath(LauncherContext::current()->stagedFile(path.left(slash)));
}

void HttpDownloader::on_getMFTFilesOK() {
    emit LauncherContext::current()->dialog->onMFTFilesDownloadFinished();
}

// Nothing after the failed file is read or staged.
void HttpDownloader::on_getMFTFilesFailed() {
    if (stage == Stage::failed)
        return;
    stage = Stage::failed;
    stallTimer.stop();
    window.clear();
    emit LauncherContext::current()->dialog->onMFTFilesDownloadFailed();
}
