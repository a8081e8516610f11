#include "HttpDownloader.h"

#include "HttpStatus.h"
#include "LauncherContext.h"
#include "MFTFileList.h"
#include "StagingFile.h"
#include "StartKeloDlg.h"
#include "UpdateUrls.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

HttpDownloader::HttpDownloader(QObject* parent) : QObject(parent) {
    connect(this, &HttpDownloader::mftfileGetOK, this, &HttpDownloader::on_mftfileGetOK);
    connect(this, &HttpDownloader::getMFTFiles, this, &HttpDownloader::on_getMFTFiles);
    connect(this, &HttpDownloader::getMFTFilesOK, this, &HttpDownloader::on_getMFTFilesOK);
    connect(this, &HttpDownloader::getMFTFilesFailed, this, &HttpDownloader::on_getMFTFilesFailed);
}

// The connection is a member, so its replies go before this object stops listening.
HttpDownloader::~HttpDownloader() {
    if (reply)
        reply->disconnect(this);
}

void HttpDownloader::downloadFileList(const QUrl& repos, const QUrl& fileListUrl) {
    reposUrl = repos;
    fetchingList = true;
    const QString listName = LauncherContext::current()->settings.fileListName;
    downloadFile(fileListUrl, stMFTFileInfo{QStringLiteral("+"), listName, 0});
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
    writeFailed = false;
    startRequest(url);
}

namespace {
constexpr qint64 kReadBufferBytes = 1 << 20;
} // namespace

void HttpDownloader::startRequest(const QUrl& url) {
    QNetworkRequest request(url);
    // A redirect's body is no file of the update.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    reply = manager.get(request);
    // Bounded, so a large file streams to disk instead of piling up in memory.
    reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::readyRead, this, &HttpDownloader::httpReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpDownloader::httpFinished);
}

void HttpDownloader::httpReadyRead() {
    if (!file || !reply)
        return;
    const QByteArray data = reply->readAll();
    if (!hasSuccessStatus(reply))
        return; // an error page is drained but never stored; httpFinished() fails the download
    if (!file->write(data))
        writeFailed = true;
    currentBytes += data.size();
    if (totalBytes > 0 && !fetchingList) {
        receivedBytes += data.size();
        // A server may send more than the list says; the bar stops at 100.
        LauncherContext::current()->dialog->progressBar->setValue(
            static_cast<int>(std::min(receivedBytes, totalBytes) * 100 / totalBytes));
    }
}

bool HttpDownloader::downloadComplete(const QNetworkReply* finished) const {
    return finished->error() == QNetworkReply::NoError && hasSuccessStatus(finished) &&
           !writeFailed && (fetchingList || currentBytes == current.size);
}

void HttpDownloader::httpFinished() {
    if (!reply)
        return;
    httpReadyRead();
    QNetworkReply* finished = reply;
    reply = nullptr;
    finished->deleteLater();
    if (!file)
        return;
    const bool complete = downloadComplete(finished) && file->commit();
    file.reset(); // removes the temporary file of an incomplete download
    if (!complete) {
        emit getMFTFilesFailed();
        return;
    }
    busy = false;
    if (fetchingList) {
        fetchingList = false;
        emit mftfileGetOK();
    } else if (!entries.isEmpty()) {
        ++fileIndex;
        if (fileIndex < entries.size() - 1)
            emit getMFTFiles();
        else
            emit getMFTFilesOK();
    }
}

void HttpDownloader::on_mftfileGetOK() {
    const LauncherContext& context = *LauncherContext::current();
    StartKeloDlg* dialog = context.dialog;
    QFile list(context.stagedFile(context.settings.fileListName));
    if (!list.open(QIODevice::ReadOnly)) {
        dialog->txtInfoTitle->setText(tr("无法创建更新信息文件，请稍后再试……"));
        dialog->lblInfo->setText(QString());
        emit getMFTFilesFailed();
        return;
    }
    const std::optional<MFTFileList> parsed = MFTFileList::read(list, context.settings);
    if (!parsed) {
        dialog->txtInfoTitle->setText(tr("验证更新信息错误，请重启更新……"));
        dialog->lblInfo->setText(QString());
        emit getMFTFilesFailed();
        return;
    }
    entries = parsed->entries;
    totalBytes = parsed->totalBytes;
    fileIndex = 0;
    emit getMFTFiles();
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
    const stMFTFileInfo entry = entries.at(fileIndex);
    const bool newFolder = createStagingFolderFor(entry.path);
    dialog->lblInfo->setText(tr("正在下载 %1").arg(entry.path));
    downloadFile(entryFileUrl(reposUrl, entry.path, newFolder), entry);
}

bool HttpDownloader::createStagingFolderFor(const QString& path) const {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const QString folder = LauncherContext::current()->stagedFile(path.left(slash));
    if (QDir(folder).exists())
        return false;
    QDir().mkpath(folder);
    return true;
}

void HttpDownloader::on_getMFTFilesOK() {
    emit LauncherContext::current()->dialog->onMFTFilesDownloadFinished();
}

void HttpDownloader::on_getMFTFilesFailed() {
    if (failed)
        return;
    failed = true;
    emit LauncherContext::current()->dialog->onMFTFilesDownloadFailed();
}
