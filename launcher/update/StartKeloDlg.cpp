/*
 * Drives the launcher's dialog through one update. setReposUrl starts fetching the notes.
 * startUpdate makes the staging folder private and hands the download to an HttpDownloader. The
 * dialog's finished and failed signals lead to processFiles and downloadFailed. processFiles
 * requires a staged applier, turns the button into a confirmation and shows the notes only when
 * notesAreSigned. The downloading and readyToApply flags choose what closeDlg does: ask before
 * cancelling, start the applier, or just close.
 */
#include "StartKeloDlg.h"

#include "ApplierSwap.h"
#include "ClientLaunch.h"
#include "HttpDownloader.h"
#include "HttpStatus.h"
#include "KeloMsgBox.h"
#include "LauncherContext.h"
#include "NetworkLimits.h"
#include "ReplyBounds.h"
#include "UpdateNotesCheck.h"
#include "UpdateUrls.h"
#include "roundedWindowMask.h"

#include "SignedList.h"

#include <kelo/platform/FileOperations.h>
#include <kelo/platform/FileSystem.h>
#include <kelo/platform/ProgramStart.h>
#include <kelo/platform/UpdateLock.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

StartKeloDlg::StartKeloDlg() : QDialog(nullptr) {
    setupUi(this);

    wgtTitle->setLabelIco(QStringLiteral(":/images/Kelo18x18.png"));
    wgtTitle->hideMaxButton();
    wgtTitle->setLabelTitle(tr("Kelo 自动更新"));

    setMask(roundedWindowMask(rect()));
    setWindowFlags(Qt::FramelessWindowHint);

    connect(btnCancel, &QPushButton::clicked, this, &StartKeloDlg::closeDlg);
    // The dialog's own signals are connected to its slots, so whoever emits them reaches
    // processFiles or downloadFailed.
    connect(this, &StartKeloDlg::onMFTFilesDownloadFinished, this, &StartKeloDlg::processFiles);
    connect(this, &StartKeloDlg::onMFTFilesDownloadFailed, this, &StartKeloDlg::downloadFailed);

    txtInfoTitle->setText(QString());
    lblInfo->setText(QString());
    // These show the server's text (file names, versions): never as markup.
    lblInfo->setTextFormat(Qt::PlainText);
    lbl_current_version->setTextFormat(Qt::PlainText);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);

    // A folder another user could write into could hand the applier files of theirs.
    kelo::platform::makePrivateFolder(stagingFolderPath());
}

std::string StartKeloDlg::stagingFolderPath() {
    const LauncherContext& context = *LauncherContext::current();
    // toStdString converts to UTF-8.
    return (context.installedFile(context.settings.stagingFolder)).toStdString();
}

StartKeloDlg::~StartKeloDlg() = default;

kelo::platform::UpdateLockRefusal StartKeloDlg::takeUpdateLock() {
    using kelo::platform::UpdateLockRefusal;
    // While the lock is held, a repeated call returns None without trying again.
    if (updateLock)
        return UpdateLockRefusal::None;
    const LauncherContext& context = *LauncherContext::current();
    kelo::platform::UpdateLockAttempt attempt = kelo::platform::UpdateLock::tryAcquire(
        (context.applicationDir + QLatin1Char('/')).toStdString());
    // The lock lives in updateLock for as long as the dialog does.
    updateLock = std::move(attempt.lock);
    if (updateLock)
        return UpdateLockRefusal::None;
    // Only the two refusals with a known cause are reported here; any other refusal is just
    // returned.
    if (attempt.refusal == UpdateLockRefusal::FolderOpenToOthers)
        reportUpdateRefusal(context.applicationDir +
                            QStringLiteral(" is a folder other users may change"));
    else if (attempt.refusal == UpdateLockRefusal::Unusable)
        reportUpdateRefusal(QStringLiteral("the update lock is no private file of this user's"));
    return attempt.refusal;
}

void StartKeloDlg::showLocalFilesNotUpdated() {
    showText(tr("更新本地文件出错，请重启更新后再试 ！"));
}

void StartKeloDlg::setFileListUrl(const QUrl& url) {
    fileListUrl = url;
}

void StartKeloDlg::setVersions(const UpdateVersions& versions) {
    updateVersions = versions;
}

void StartKeloDlg::setReposUrl(const QUrl& url) {
    reposUrl = url;
    infoUrl = updateNotesUrl(url, LauncherContext::current()->settings.infoFileName);

    // The manager is parented to the dialog and is deleted with it.
    auto* notesConnection = new QNetworkAccessManager(this);
    QNetworkRequest request(infoUrl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(HttpDownloader::transferTimeoutMs);
    QNetworkReply* reply = notesConnection->get(request);
    // The size bound and the deadline both come from NetworkLimits::notesBytes; MFTInfoFinished
    // checks passedItsBounds when the reply ends.
    boundReply(reply, NetworkLimits::notesBytes,
               LauncherContext::current()->networkLimits.deadlineFor(NetworkLimits::notesBytes));
    // Emptied before collectBoundedBody starts filling it for this request.
    notesBytes.clear();
    collectBoundedBody(reply, &notesBytes, NetworkLimits::notesBytes);
    connect(reply, &QNetworkReply::finished, this, &StartKeloDlg::MFTInfoFinished);
}

void StartKeloDlg::startUpdate() {
    txtInfoTitle->setText(tr("发现 Kelo 新的版本，正在下载更新……"));
    lblInfo->setText(QString());
    downloading = true;
    // The folder is made private again here, and the download starts only when that succeeds.
    // Otherwise the failed signal runs downloadFailed, which clears downloading.
    if (!kelo::platform::makePrivateFolder(stagingFolderPath())) {
        reportUpdateRefusal(QStringLiteral("the staging folder is no private folder of this user"));
        emit onMFTFilesDownloadFailed();
        return;
    }
    // The downloader is parented to the dialog; downloader() hands it out from here on.
    updateDownloader = new HttpDownloader(this);
    updateDownloader->downloadFileList(reposUrl, fileListUrl, updateVersions);
}

void StartKeloDlg::showText(const QString& text) {
    txtInfoTitle->setText(text);
    lblInfo->setText(QString());
    show();
}

void StartKeloDlg::MFTInfoFinished() {
    // sender() is null when the slot is called directly instead of through a signal.
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // An error page is no update notes; a redirect is not followed, and its body is read like
    // any other answer.
    if (reply->error() != QNetworkReply::NoError || httpStatusOf(reply) >= 400 ||
        passedItsBounds(reply))
        notesBody.clear();
    else
        notesBody = notesBytes + reply->readAll();
    // An empty notesBody gives empty updateNotes, and processFiles then shows no notes.
    updateNotes = QString::fromUtf8(notesBody);
    reply->deleteLater();
}

void StartKeloDlg::processFiles() {
    txtInfoTitle->setText(tr("更新文件下载完成，请确定应用更新 ！"));
    lblInfo->setText(QString());
    // If the applier is missing, downloading stays true, so the button still asks before closing,
    // under the error text newApplierIsStaged set.
    if (!newApplierIsStaged())
        return;

    downloading = false;
    btnCancel->setText(tr("确 定"));
    readyToApply = true;
    progressBar->hide();
    lblInfo->hide();
    // The notes are shown only when they arrived and the staged manifest signs them; otherwise the
    // finished text stays.
    if (!updateNotes.isEmpty() && notesAreSigned())
        txtInfoTitle->setPlainText(tr("更新内容：\n") + updateNotes);
}

// With an update key, the notes shown are the ones the staged manifest signs.
bool StartKeloDlg::notesAreSigned() const {
    const LauncherContext& context = *LauncherContext::current();
    QFile manifest(context.stagedFile(QString::fromLatin1(kelo::update_format::kManifestName)));
    // Reading one byte past the limit lets an over-long manifest show as longer than the limit
    // instead of being cut to fit. A manifest that cannot be opened is passed as empty bytes.
    const QByteArray manifestBytes = manifest.open(QIODevice::ReadOnly)
                                         ? manifest.read(NetworkLimits::manifestBytes + 1)
                                         : QByteArray();
    return updateNotesMayBeShown(std::string_view(notesBody.constData(), notesBody.size()),
                                 std::string_view(manifestBytes.constData(), manifestBytes.size()),
                                 context.updatePublicKey);
}

// \return false, with the text shown, when the list brings a new applier that is not staged.
bool StartKeloDlg::newApplierIsStaged() {
    bringsNewApplier = false;
    // Without a downloader there is no file list, so no applier is required.
    if (!updateDownloader)
        return true;
    const LauncherContext& context = *LauncherContext::current();
    const ClientSettings& settings = context.settings;
    for (const stMFTFileInfo& entry : updateDownloader->fileList()) {
        // Only entries that add the applier file count; every other entry is skipped.
        if (entry.action != settings.addMarker || entry.path != settings.applierExeName)
            continue;
        if (!QFile::exists(context.stagedFile(entry.path))) {
            txtInfoTitle->setText(tr("读取本地更新文件出错，请重启更新后再试 ！"));
            return false;
        }
        bringsNewApplier = true;
    }
    return true;
}

void StartKeloDlg::downloadFailed() {
    txtInfoTitle->setText(tr("无法下载更新文件， 请稍后再试 ！"));
    lblInfo->setText(QString());
    downloading = false;
}

void StartKeloDlg::closeDlg() {
    if (downloading) {
        // Any answer other than 1 keeps the download running and the dialog open.
        if (KeloMsgBox(tr("取消更新可能影响 Kelo 的正常使用！\n\n您确定取消吗？")).exec() != 1)
            return;
        close();
    } else if (readyToApply) {
        // A failed start stays on screen, so the user learns why nothing happens.
        if (startApplier())
            close();
    } else {
        close();
    }
}

bool StartKeloDlg::startApplier() {
    const LauncherContext& context = *LauncherContext::current();
    // Cleared first, so after a failed start the next press of the button just closes the dialog.
    readyToApply = false;
    ApplierSwap swap(kelo::platform::FileOperations::system(),
                     (context.applicationDir + QLatin1Char('/')).toStdString());
    // The new applier is put in place only when the list brought one; a failure leaves the dialog
    // showing why.
    if (bringsNewApplier && !swap.putNewInPlace()) {
        showText(tr("更新本地文件出错，请重启更新后再试 ！"));
        return false;
    }
    if (!QFile::exists(context.installedFile(context.settings.applierExeName))) {
        showText(tr("无法找到更新替换程序，您可能需要重新安装 Kelo ！"));
        return false;
    }
    const QString folder = folderOfOwnExecutable();
    if (folder.isEmpty() ||
        !kelo::platform::startProgram((folder + QStringLiteral("mftapply.exe")).toStdString())) {
        // The previous applier is restored when the program could not be started.
        swap.putOldBack();
        showText(tr("无法启动更新替换程序，您可能需要重新安装 Kelo ！"));
        return false;
    }
    // The old applier is dropped only after a successful start. Exiting then ends the launcher,
    // which releases the update lock to the applier.
    swap.dropOld();
    QCoreApplication::exit(0);
    return true;
}

void StartKeloDlg::closeEvent(QCloseEvent* event) {
    // Every way of closing ends the event loop with code 0, so the launcher never keeps running
    // with the window gone.
    QDialog::closeEvent(event);
    QCoreApplication::exit(0);
}

// Escape would only hide the window and leave the launcher running unseen.
void StartKeloDlg::keyPressEvent(QKeyEvent* event) {
    // Escape goes through close(), so closeEvent ends the event loop.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}
