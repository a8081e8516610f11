#include "HttpDownloader.h"

#include "LauncherContext.h"
#include "MFTFileList.h"
#include "NetworkLimits.h"
#include "PatchDecoder.h"
#include "ReplyBounds.h"
#include "SignedFrameReader.h"
#include "StagingFile.h"
#include "StartKeloDlg.h"
#include "UpdateUrls.h"

#include "VersionPattern.h"

#include <kelo/platform/FileSystem.h>
#include <kelo/platform/InstalledVersionStore.h>
#include <kelo/platform/Sha256.h>
#include <kelo/platform/TrustStore.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <future>
#include <limits>
#include <system_error>

HttpDownloader::HttpDownloader(QObject* parent)
    : QObject(parent),
      transport(kelo::platform::HttpTransport::create(
          {connectionsPerServer, kelo::platform::defaultCertificateAuthorityFile()})) {
    connect(this, &HttpDownloader::mftfileGetOK, this, &HttpDownloader::on_mftfileGetOK);
    connect(this, &HttpDownloader::getMFTFiles, this, &HttpDownloader::on_getMFTFiles);
    connect(this, &HttpDownloader::getMFTFilesOK, this, &HttpDownloader::on_getMFTFilesOK);
    connect(this, &HttpDownloader::getMFTFilesFailed, this, &HttpDownloader::on_getMFTFilesFailed);
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(transferTimeoutMs);
    // Ends with an error, as a transfer timeout would; httpFinished() then fails the download.
    connect(&stallTimer, &QTimer::timeout, this, [this] {
        if (reply && !fetchingList)
            reply->transfer->abort();
    });
}

// The answers go before the transport, and with them their events.
HttpDownloader::~HttpDownloader() = default;

void HttpDownloader::downloadFileList(const QUrl& repos, const QUrl& fileListUrl,
                                      const UpdateVersions& updateVersions) {
    reposUrl = repos;
    listUrl = fileListUrl;
    versions = updateVersions;
    fetchingList = true;
    const QString listName = LauncherContext::current()->settings.fileListName;
    downloadFile(fileListUrl, stMFTFileInfo{QStringLiteral("+"), listName, 0});
    openConnectionsAhead();
}

// The files' requests wait for the checked list, but the pool's other connections to their
// server may open meanwhile: their handshakes are then no longer on the way of the first
// files. Nothing is requested on them.
void HttpDownloader::openConnectionsAhead() {
    // The list's request holds one connection already.
    transport->openConnections(reposUrl.toEncoded().toStdString(), connectionsPerServer - 1);
}

void HttpDownloader::downloadFile(const QUrl& url, const stMFTFileInfo& pstInfo) {
    if (busy)
        return;
    busy = true;
    const QString name = LauncherContext::current()->stagedFile(pstInfo.path);
    if (QFile::exists(name))
        QFile::remove(name);
    file = std::make_unique<StagingFile>(name);
    if (!file->open()) {
        file.reset();
        emit getMFTFilesFailed();
        return;
    }
    current = pstInfo;
    currentBytes = 0;
    // The list is bounded by what the applier reads, a file by its listed size.
    currentLimit = fetchingManifest ? NetworkLimits::manifestBytes
                   : fetchingList   ? NetworkLimits::fileListBytes
                                    : qMax<qint64>(0, pstInfo.size);
    writeFailed = false;
    pastLimit = false;
    if (signedList && !fetchingList)
        digest = std::make_unique<kelo::platform::Sha256>();
    else
        digest.reset();
    startRequest(url, currentLimit);
}

namespace {

constexpr qint64 kReadBufferBytes = 1 << 20;
// A decoded piece at least this large is hashed on another core while it is written.
constexpr qsizetype kHashAlongsideBytes = 1 << 20;
// What an answer sent ahead may hold in memory before it waits for its turn: its whole file
// when small, so a run of small files arrives while a large one is written.
constexpr qint64 kAheadBufferBytes = 256 * 1024;
constexpr qint64 kSmallestBufferBytes = 16 * 1024;
// What all answers sent ahead may hold together.
constexpr qint64 kAheadBudgetBytes = 2 << 20;

// The version folder of the list's address ".../OlineUpDate/<version>/mft_files.txt?base=...":
// the path's last folder, whatever the query holds.
QString versionInPathOf(const QUrl& listUrl) {
    const QStringList parts = listUrl.path().split(QLatin1Char('/'));
    return parts.size() >= 2 ? parts.at(parts.size() - 2) : QString();
}

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

bool succeeded(int status) {
    return status >= 200 && status < 300;
}

// The version inside the answer's first piece, which may hold text around it.
QString versionIn(const QString& piece) {
    static const QRegularExpression pattern(QStringLiteral("[0-9],[0-9],[0-9],[0-9]{4}"));
    return pattern.match(piece).captured();
}

} // namespace

// Events of an answer sent ahead wait for its turn; its end, when it passed a bound, is named
// at once.
std::unique_ptr<HttpDownloader::Answer>
HttpDownloader::request(const QUrl& url, qint64 maxBytes, std::chrono::milliseconds deadline,
                        qint64 bufferBytes, std::chrono::milliseconds stall, bool urgent) {
    auto answer = std::make_unique<Answer>();
    answer->url = url;
    answer->maxBytes = maxBytes;
    answer->bufferBytes = bufferBytes;
    answer->deadline = deadline;
    answer->serial = ++answersMade;
    Answer* made = answer.get();
    kelo::platform::HttpTransfer::Events events;
    events.bytesArrived = [this, made] {
        if (reply.get() == made)
            httpReadyRead();
    };
    events.finished = [this, made] { answerEnded(made); };
    answer->transfer = transport->get({.url = url.toEncoded().toStdString(),
                                       .maxBytes = maxBytes,
                                       .deadline = deadline,
                                       .stallTimeout = stall,
                                       .bufferBytes = bufferBytes,
                                       .urgent = urgent},
                                      std::move(events));
    return answer;
}

void HttpDownloader::answerEnded(Answer* answer) {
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

void HttpDownloader::startRequest(const QUrl& url, qint64 maxBytes) {
    reply = request(url, maxBytes, LauncherContext::current()->networkLimits.deadlineFor(maxBytes),
                    kReadBufferBytes, std::chrono::milliseconds(transferTimeoutMs));
}

// Sends the requests of the entries after the current one, in list order, until
// requestsInFlight are out or their answers could hold kAheadBudgetBytes.
void HttpDownloader::requestAhead() {
    const LauncherContext& context = *LauncherContext::current();
    const NetworkLimits& limits = context.networkLimits;
    // An answer sent ahead waits for every answer before it, so its deadline adds theirs.
    std::chrono::milliseconds waited =
        reply ? limits.deadlineFor(currentLimit) : std::chrono::milliseconds(0);
    qint64 buffered = 0;
    for (const AheadRequest& sent : ahead) {
        waited += limits.deadlineFor(wireBytesOf(sent.index));
        buffered += sent.reply->bufferBytes;
    }
    // The list's last entry is never fetched.
    const qsizetype last = entries.size() - 1;
    while (!failed && std::ssize(ahead) + (reply ? 1 : 0) < requestsInFlight &&
           nextToRequest < last) {
        const stMFTFileInfo& entry = entries.at(nextToRequest);
        if (entry.action == context.settings.addMarker) {
            const qint64 size = wireBytesOf(nextToRequest);
            const qint64 buffer = std::clamp(size, kSmallestBufferBytes, kAheadBufferBytes);
            // The current entry's request always goes out.
            if (!ahead.empty() && buffered + buffer > kAheadBudgetBytes)
                break;
            buffered += buffer;
            const bool newFolder = folderPlan.claimFolderOf(entry.path);
            const bool whole = roads.empty() || roads.at(nextToRequest).whole;
            if (!whole) // the whole file that may come in its place is asked for the same way
                roads.at(nextToRequest).newFolder = newFolder;
            waited += limits.deadlineFor(size);
            ahead.push_back(
                {nextToRequest, request(whole ? entryFileUrl(reposUrl, entry.path, newFolder)
                                              : roads.at(nextToRequest).url,
                                        size, waited, buffer)});
        }
        ++nextToRequest;
    }
}

// The next entry's turn: its answer, sent ahead, streams into its staging file from now on.
void HttpDownloader::startNextFile(std::unique_ptr<Answer> next) {
    busy = true;
    const QString name = LauncherContext::current()->stagedFile(current.path);
    if (QFile::exists(name))
        QFile::remove(name);
    file = std::make_unique<StagingFile>(name);
    if (!file->open()) {
        file.reset();
        emit getMFTFilesFailed();
        return;
    }
    reply = std::move(next);
    currentBytes = 0;
    currentLimit = wireBytesOf(fileIndex);
    writeFailed = false;
    pastLimit = false;
    if (signedList)
        digest = std::make_unique<kelo::platform::Sha256>();
    else
        digest.reset();
    decoder.reset();
    decodeFailed = false;
    if (!roads.empty() && !roads.at(fileIndex).whole)
        decoder = std::make_unique<PatchDecoder>(roads.at(fileIndex).basePath, current.size,
                                                 roads.at(fileIndex).frames);
    // Room for the rest of the file, and for more than it, so that an answer too long is seen.
    reply->bufferBytes = std::min(kReadBufferBytes, currentLimit + kAheadBufferBytes);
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

void HttpDownloader::abortRequestsAhead() {
    stallTimer.stop();
    ahead.clear();
}

void HttpDownloader::httpReadyRead() {
    if (!file || !reply)
        return;
    if (!fetchingList)
        stallTimer.start();
    const std::string bytes = reply->transfer->takeBytes();
    const QByteArray data = QByteArray::fromRawData(bytes.data(), std::ssize(bytes));
    // An error page is drained but never stored, nor anything past the bound; httpFinished()
    // then fails the download.
    if (!succeeded(reply->transfer->status()) || pastLimit)
        return;
    // The transport ends the request past its bound; nothing past it is kept.
    if (data.size() > currentLimit - currentBytes) {
        pastLimit = true;
        return;
    }
    if (decoder) {
        // What the patch decodes streams into the staging file and its digest.
        const auto write = [this](const char* piece, qsizetype size) {
            return writeDecoded(piece, size);
        };
        if (!decodeFailed && !decoder->feed(data, write)) {
            decodeFailed = true;
            // The whole file comes instead; the rest of this answer is of no use.
            reply->transfer->abort();
        }
    } else {
        if (!file->write(data))
            writeFailed = true;
        if (digest)
            digest->update(data.constData(), static_cast<std::size_t>(data.size()));
    }
    currentBytes += data.size();
    if (!fetchingList) {
        receivedBytes += data.size();
        showProgress();
    }
}

// A patch decodes a whole frame (up to 32 MiB) at once, faster than the network brings whole
// files: a large piece is hashed on the other core while it is written, not after it.
bool HttpDownloader::writeDecoded(const char* piece, qsizetype size) {
    const auto hash = [this, piece, size] {
        digest->update(piece, static_cast<std::size_t>(size));
    };
    std::future<void> hashed;
    if (size >= kHashAlongsideBytes) {
        try {
            hashed = std::async(std::launch::async, hash);
        } catch (const std::system_error&) {
            // No thread to be had: hashed here instead.
        }
    }
    const bool written = file->write(QByteArray::fromRawData(piece, size));
    if (hashed.valid())
        hashed.get();
    else
        hash();
    return written;
}

// In whole numbers and held to the bar's range, whatever the server's sizes add up to.
void HttpDownloader::showProgress() const {
    if (totalBytes <= 0)
        return;
    const qint64 percent = std::clamp<qint64>(receivedBytes, 0, totalBytes) * 100 / totalBytes;
    LauncherContext::current()->dialog->progressBar->setValue(static_cast<int>(percent));
}

bool HttpDownloader::downloadComplete(const Answer& finished) const {
    return finished.transfer->failure() == kelo::platform::HttpFailure::none &&
           succeeded(finished.transfer->status()) && !writeFailed && !pastLimit &&
           (fetchingList || currentBytes == currentLimit || isUnsized(fileIndex));
}

void HttpDownloader::httpFinished() {
    if (!reply)
        return;
    httpReadyRead();
    const std::unique_ptr<Answer> finished = std::move(reply);
    stallTimer.stop();
    if (!file)
        return;
    if (decoder) {
        const bool done = downloadComplete(*finished) && patchRoadDone() && file->commit();
        file.reset();
        decoder.reset();
        if (!done) {
            fallBackToTheWholeFile();
            return;
        }
        busy = false;
        ++fileIndex;
        if (fileIndex < entries.size() - 1)
            emit getMFTFiles();
        else
            emit getMFTFilesOK();
        return;
    }
    const bool complete = downloadComplete(*finished) && isTheSignedFile() && file->commit();
    file.reset(); // removes the temporary file of an incomplete download
    if (!complete) {
        // A manifest past its bound or deadline is named by answerEnded() already.
        const kelo::platform::HttpFailure failure = finished->transfer->failure();
        if (fetchingManifest && failure != kelo::platform::HttpFailure::tooLong &&
            failure != kelo::platform::HttpFailure::deadline)
            reportUpdateRefusal(QStringLiteral("the list's signed manifest cannot be fetched"));
        emit getMFTFilesFailed();
        return;
    }
    busy = false;
    if (fetchingList && !fetchingManifest && !LauncherContext::current()->updatePublicKey.empty()) {
        fetchManifest();
    } else if (fetchingList) {
        fetchingList = false;
        fetchingManifest = false;
        emit mftfileGetOK();
    } else if (!entries.isEmpty()) {
        ++fileIndex;
        if (fileIndex < entries.size() - 1)
            emit getMFTFiles();
        else
            emit getMFTFilesOK();
    }
}

// A signed update's list is used only with the manifest that signs it, staged beside it for
// the applier.
void HttpDownloader::fetchManifest() {
    fetchingManifest = true;
    const QString name = QString::fromLatin1(kelo::update_format::kManifestName);
    downloadFile(manifestUrl(listUrl, name), stMFTFileInfo{QStringLiteral("+"), name, 0});
}

// Whether a patch or compressed file ended whole, each of its frames the signed one, and
// decoded to exactly the signed file.
bool HttpDownloader::patchRoadDone() {
    const kelo::update_format::SignedFile* record =
        kelo::update_format::findSignedFile(*signedList, utf8(current.path));
    return record && !decodeFailed && decoder->complete() &&
           digest->hexDigest() == record->sha256Hex;
}

// The patch or compressed file failed (a changed installed file, a bad or cut patch, another
// result): the whole file is fetched in its place, in its turn, with nothing shown. Its bytes
// cross the wire too, so they join the progress total.
void HttpDownloader::fallBackToTheWholeFile() {
    const qint64 size = qMax<qint64>(0, current.size);
    const bool newFolder = roads.at(fileIndex).newFolder;
    roads.at(fileIndex) = Road{};
    totalBytes += size;
    showProgress();
    // Before the requests sent ahead, whose answers may be paused on every connection.
    startNextFile(request(entryFileUrl(reposUrl, current.path, newFolder), size,
                          LauncherContext::current()->networkLimits.deadlineFor(size),
                          kReadBufferBytes, {}, true));
}

qint64 HttpDownloader::wireBytesOf(qsizetype index) const {
    if (index < std::ssize(roads) && !roads.at(index).whole)
        return roads.at(index).wireBytes;
    // Bound only by the largest size a list can give.
    if (isUnsized(index))
        return std::numeric_limits<qint32>::max();
    return qMax<qint64>(0, entries.at(index).size);
}

// An unsigned list's size that is no number counts as 0 and binds nothing: the file is taken at
// the length the server gives. A signed list's sizes are the manifest's.
bool HttpDownloader::isUnsized(qsizetype index) const {
    return !signedList && unsizedEntries.contains(index);
}

void HttpDownloader::startFiles() {
    chooseRoads();
    clearStagingFolder();
    fileIndex = 0;
    nextToRequest = 0;
    folderPlan = StagingFolderPlan();
    emit getMFTFiles();
}

// For a signed update: each file with a patch and an installed file comes as that patch, one
// with a compressed form as that, the others whole; the progress total counts them so. The
// installed file is not hashed first: the list is its version's, so it is the patch's base
// unless changed here, and then the result's signed digest differs and the whole file comes.
void HttpDownloader::chooseRoads() {
    roads.assign(entries.size(), Road{});
    if (!signedList)
        return;
    const LauncherContext& context = *LauncherContext::current();
    for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
        const stMFTFileInfo& entry = entries.at(i);
        const kelo::update_format::SignedFile* record =
            kelo::update_format::findSignedFile(*signedList, utf8(entry.path));
        if (entry.action != context.settings.addMarker || !record)
            continue;
        Road& road = roads[i];
        const QString installed = context.installedFile(entry.path);
        // Only a form whose every frame is signed is read: the decoder sees nothing else.
        const auto framed = [&](const std::optional<kelo::update_format::SignedPacking>& form) {
            return form && kelo::update_format::framedFormProblem(*form, record->size).empty();
        };
        if (framed(record->patch) && QFileInfo(installed).isFile()) {
            road = {releaseFileUrl(
                        reposUrl,
                        QStringLiteral("patches/%1/%2")
                            .arg(QString::fromStdString(record->patch->baseSha256Hex), entry.path)),
                    record->patch->size, installed, record->patch->frames, false};
        } else if (framed(record->packed)) {
            road = {releaseFileUrl(reposUrl, QStringLiteral("packed/") + entry.path),
                    record->packed->size, QString(), record->packed->frames, false};
        } else {
            continue;
        }
        totalBytes += road.wireBytes - qMax<qint64>(0, entry.size);
    }
}

void HttpDownloader::refuse(const QString& reason) {
    reportUpdateRefusal(reason);
    emit getMFTFilesFailed();
}

// True for an unsigned update; otherwise whether the complete file's bytes are the signed ones.
// Only then is the file renamed onto its staging name, so a new applier is never moved into
// place unchecked.
bool HttpDownloader::isTheSignedFile() {
    if (!digest)
        return true;
    const kelo::update_format::SignedFile* record =
        kelo::update_format::findSignedFile(*signedList, utf8(current.path));
    if (record && digest->hexDigest() == record->sha256Hex)
        return true;
    reportUpdateRefusal(
        QStringLiteral("the file %1 is not the one the list signs").arg(current.path));
    return false;
}

// With an update key: empty when the list is signed by it; otherwise why not. Only then are
// the list's bytes parsed.
QString HttpDownloader::signatureProblem(const QByteArray& listBytes) {
    const LauncherContext& context = *LauncherContext::current();
    const std::string& key = context.updatePublicKey;
    if (key.empty())
        return QString();
    QFile manifest(context.stagedFile(QString::fromLatin1(kelo::update_format::kManifestName)));
    if (!manifest.open(QIODevice::ReadOnly))
        return QStringLiteral("the list has no signed manifest");
    const QByteArray manifestBytes = manifest.read(NetworkLimits::manifestBytes + 1);
    kelo::update_format::SignedListCheck verified = kelo::update_format::checkSignedList(
        std::string_view(listBytes.constData(), listBytes.size()),
        std::string_view(manifestBytes.constData(), manifestBytes.size()), key);
    if (!verified.info)
        return QString::fromStdString(verified.problem);
    signedList = std::move(verified.info);
    return QString();
}

// Empty when the list may be used; otherwise why not.
QString HttpDownloader::listProblem(const MFTFileList& list) const {
    const QString listVersion = list.version.value_or(QString());
    if (!list.version || !kelo::update_format::isVersionString(utf8(listVersion)))
        return QStringLiteral("the file list's version line is no version");
    if (listVersion != versionIn(versions.latest))
        return QStringLiteral("the file list is for %1, the server named %2")
            .arg(listVersion, versions.latest);
    if (!signedList)
        return QString();
    // The address names the release too; a list moved to another release's place is refused.
    if (versionInPathOf(listUrl) != listVersion)
        return QStringLiteral("the file list is for %1, its address names %2")
            .arg(listVersion, versionInPathOf(listUrl));
    return QString::fromStdString(kelo::update_format::trustProblem(
        *signedList, utf8(listVersion), utf8(versions.installed),
        kelo::platform::readUpdateSequence().value_or(0), QDateTime::currentSecsSinceEpoch()));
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
    if (const QString problem = signatureProblem(listBytes); !problem.isEmpty()) {
        refuse(problem);
        return;
    }
    QBuffer listData(&listBytes);
    listData.open(QIODevice::ReadOnly);
    const std::optional<MFTFileList> parsed = MFTFileList::read(listData, context.settings);
    if (!parsed) {
        dialog->txtInfoTitle->setText(tr("验证更新信息错误，请重启更新……"));
        dialog->lblInfo->setText(QString());
        emit getMFTFilesFailed();
        return;
    }
    if (const QString problem = listProblem(*parsed); !problem.isEmpty()) {
        refuse(problem);
        return;
    }
    entries = parsed->entries;
    unsizedEntries = parsed->unsized;
    totalBytes = parsed->totalBytes;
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
    if (busy)
        return;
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
    requestAhead();
    // The first request out is the current entry's: requests go out in list order.
    std::unique_ptr<Answer> next = std::move(ahead.front().reply);
    ahead.pop_front();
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

void HttpDownloader::on_getMFTFilesFailed() {
    if (failed)
        return;
    failed = true;
    // Nothing after the failed file is read or staged.
    abortRequestsAhead();
    emit LauncherContext::current()->dialog->onMFTFilesDownloadFailed();
}
