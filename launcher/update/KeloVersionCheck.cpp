#include "KeloVersionCheck.h"

#include "ClientLaunch.h"
#include "HttpStatus.h"
#include "KeloMsgBox.h"
#include "LauncherContext.h"
#include "NetworkLimits.h"
#include "ReplyBounds.h"
#include "StartKeloDlg.h"
#include "VersionAnswer.h"

#include <kelo/platform/MessageBox.h>
#include <kelo/platform/UpdateLock.h>

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>

namespace {

// A redirect is not followed; its body is read like any other answer.
bool isAcceptedStatus(int status) {
    return status == 200 || status == 301 || status == 302 || status == 303 || status == 307;
}

} // namespace

KeloVersionCheck::KeloVersionCheck(std::chrono::milliseconds timeout)
    : connection(new QNetworkAccessManager(this)) {
    const ClientSettings& settings = LauncherContext::current()->settings;
    baseUrl = settings.serverScheme + settings.serverHost;
    host = settings.serverHost;
    requestPath = settings.checkPath;

    connect(this, &KeloVersionCheck::onlineVersionGetOK, this,
            &KeloVersionCheck::on_onlineVersionGetOK);
    connect(this, &KeloVersionCheck::onlineVersionGetFailed, this,
            &KeloVersionCheck::on_onlineVersionGetFailed);

    currentVersion = installedVersion();
    LauncherContext::current()->dialog->lbl_current_version->setText(
        installedVersionLabel(currentVersion));
    if (!currentVersion.isEmpty()) {
        requestPath += currentVersion;
        sendRequest(timeout);
        return;
    }
    LauncherContext::current()->dialog->progressBar->hide();
    showProblem(tr("无法验证您的 Kelo 版本，您可能需要重新安装 Kelo ！"));
}

KeloVersionCheck::~KeloVersionCheck() = default;

void KeloVersionCheck::sendRequest(std::chrono::milliseconds timeout) {
    // The path and query go out exactly as built: no percent-encoding of the version.
    QNetworkRequest request(QUrl(baseUrl + requestPath));
    request.setRawHeader("Content-Type", "multipart/form-data");
    request.setRawHeader("Host", host.toLatin1());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    aborted = false;
    reply = connection->get(request);
    const NetworkLimits& limits = LauncherContext::current()->networkLimits;
    boundReply(reply, NetworkLimits::versionAnswerBytes,
               limits.deadlineFor(NetworkLimits::versionAnswerBytes));
    answerBytes.clear();
    collectBoundedBody(reply, &answerBytes, NetworkLimits::versionAnswerBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &KeloVersionCheck::readResponseHeader);
    connect(reply, &QNetworkReply::finished, this, &KeloVersionCheck::httpRequestFinished);
}

void KeloVersionCheck::readResponseHeader() {
    if (!reply || isAcceptedStatus(httpStatusOf(reply)))
        return;
    aborted = true;
    // Aborting from inside the reply's own signal is left to the event loop.
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void KeloVersionCheck::httpRequestFinished() {
    QNetworkReply* finished = reply;
    if (!finished)
        return;
    reply = nullptr;
    finished->deleteLater();
    // Transport errors, refused statuses, timeouts, answers past their bounds and
    // certificate errors all end here, once: the question is asked a single time.
    if (aborted || passedItsBounds(finished) || finished->error() != QNetworkReply::NoError ||
        !isAcceptedStatus(httpStatusOf(finished))) {
        emit onlineVersionGetFailed();
        return;
    }
    answerBytes += finished->readAll();
    response += QString::fromLatin1(answerBytes);
    const VersionAnswer answer = VersionAnswer::parse(response, baseUrl);
    if (answer.failed) {
        emit onlineVersionGetFailed();
        return;
    }
    latestVersion = answer.latestVersion;
    fileListAddress = answer.fileListAddress;
    reposAddress = answer.reposAddress;
    emit onlineVersionGetOK();
}

void KeloVersionCheck::on_onlineVersionGetFailed() {
    if (KeloMsgBox(tr("无法连接服务器，仍然启动 Kelo 吗？")).exec() == 1)
        startClient();
    else
        QCoreApplication::exit(0);
}

void KeloVersionCheck::showProblem(const QString& text) {
    StartKeloDlg* dialog = LauncherContext::current()->dialog;
    dialog->downloading = false;
    dialog->showText(text);
}

void KeloVersionCheck::startClient() {
    // Over files the applier is replacing the old client must not start; the applier starts
    // the launcher again when it is done.
    if (applierIsAtWork()) {
        QCoreApplication::exit(0);
        return;
    }
    if (const QString problem = launchClient(); !problem.isEmpty())
        LauncherContext::current()->dialog->showText(problem);
}

bool KeloVersionCheck::isInstallationWritable() {
    return !kelo::platform::UpdateLock::isReadOnlyFolder(
        (LauncherContext::current()->applicationDir + QLatin1Char('/')).toStdString());
}

void KeloVersionCheck::startClientAndTellOnce(const QString& toldKey, const QString& text) {
    // The client starts at once; the news comes once per version, recorded in the user's own
    // settings.
    QSettings* store = LauncherContext::current()->settingsStore;
    const bool told = store && store->value(toldKey).toString() == latestVersion;
    if (store && !told) {
        store->setValue(toldKey, latestVersion);
        store->sync();
    }
    startClient();
    if (!told)
        kelo::platform::showNotice("Kelo", text.toStdString(), kelo::platform::NoticeIcon::None);
}

void KeloVersionCheck::updateWhereTheLockAllows() {
    using kelo::platform::UpdateLockRefusal;
    StartKeloDlg* dialog = LauncherContext::current()->dialog;
    const QString folder = QDir::toNativeSeparators(LauncherContext::current()->applicationDir);
    // The client is never withheld for the lock or the folder: whatever keeps this launcher
    // from updating is told once per version, and the installed client starts.
    switch (dialog->takeUpdateLock()) {
    case UpdateLockRefusal::None:
        break;
    case UpdateLockRefusal::Busy:
        // Another launcher of this user downloads: two updates at once would mix their files.
        startClient();
        return;
    case UpdateLockRefusal::ReadOnlyFolder:
        // An administrator's or the package manager's installation, which they update.
        startClientAndTellOnce(
            QStringLiteral("Update/PackageManagerToldVersion"),
            tr("Kelo %1 已经发布。此 Kelo "
               "安装在您无权修改的文件夹中，新版本将由安装它的管理员或系统的软件包管理器带来。")
                .arg(latestVersion));
        return;
    case UpdateLockRefusal::FolderOpenToOthers:
        startClientAndTellOnce(
            QStringLiteral("Update/FolderOpenToldVersion"),
            tr("Kelo %1 已经发布，但其他用户也可以修改文件夹 %2，因此不会在其中更新 Kelo。")
                .arg(latestVersion, folder));
        return;
    case UpdateLockRefusal::Unusable:
        startClientAndTellOnce(
            QStringLiteral("Update/LockUnusableToldVersion"),
            tr("Kelo %1 已经发布，但无法使用更新锁 %2（它属于其他用户或无法创建），因此无法更新 "
               "Kelo。")
                .arg(latestVersion,
                     QDir::toNativeSeparators(LauncherContext::current()->installedFile(
                         QString::fromLatin1(kelo::platform::UpdateLock::fileName())))));
        return;
    }
    if (KeloMsgBox(tr("发现 Kelo 新的版本， 您确定要更新吗？")).exec() != 1) {
        startClient();
        return;
    }
    fileListUrl = QUrl(fileListAddress);
    reposUrl = QUrl(reposAddress);
    if (fileListUrl.isValid() && reposUrl.isValid() && !fileListUrl.isEmpty() &&
        !reposUrl.isEmpty()) {
        dialog->setFileListUrl(fileListUrl);
        dialog->setVersions(UpdateVersions{currentVersion, latestVersion});
        dialog->setReposUrl(reposUrl);
        dialog->startUpdate();
        dialog->show();
        return;
    }
    showProblem(noLatestText());
}

QString KeloVersionCheck::noLatestText() {
    return tr("无法获取最新的 Kelo 版本信息，您可能需要手动下载和安装最新的版本 ！");
}

void KeloVersionCheck::on_onlineVersionGetOK() {
    // An applier that started while the answer was on its way starts the launcher again.
    if (applierIsAtWork()) {
        QCoreApplication::exit(0);
        return;
    }
    StartKeloDlg* dialog = LauncherContext::current()->dialog;
    if (latestVersion.isEmpty())
        showProblem(noLatestText());
    dialog->lbl_current_version->setText(tr("当前版本：") + currentVersion + tr("   最新版本：") +
                                         latestVersion);
    if (isUpdateOffered(currentVersion, latestVersion))
        updateWhereTheLockAllows();
    else
        startClient();
}
