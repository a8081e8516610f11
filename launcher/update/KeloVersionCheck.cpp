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

#include <QCoreApplication>
#include <QFileInfo>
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
    if (const QString problem = launchClient(); !problem.isEmpty())
        LauncherContext::current()->dialog->showText(problem);
}

bool KeloVersionCheck::isInstallationWritable() {
    return QFileInfo(LauncherContext::current()->applicationDir).isWritable();
}

void KeloVersionCheck::leaveUpdateToPackageManager() {
    // A system-wide installation: the user could not write the update, and the package
    // manager owns these files. The client starts at once; the news comes once per version.
    QSettings* store = LauncherContext::current()->settingsStore;
    const QString toldKey = QStringLiteral("Update/PackageManagerToldVersion");
    const bool told = store && store->value(toldKey).toString() == latestVersion;
    if (store && !told) {
        store->setValue(toldKey, latestVersion);
        store->sync();
    }
    startClient();
    if (!told)
        kelo::platform::showNotice(
            "Kelo",
            tr("Kelo %1 已经发布。此 Kelo 由系统的软件包管理器安装，新版本也将由它带来。")
                .arg(latestVersion)
                .toStdString(),
            kelo::platform::NoticeIcon::None);
}

void KeloVersionCheck::on_onlineVersionGetOK() {
    StartKeloDlg* dialog = LauncherContext::current()->dialog;
    const QString noLatest =
        tr("无法获取最新的 Kelo 版本信息，您可能需要手动下载和安装最新的版本 ！");
    if (latestVersion.isEmpty())
        showProblem(noLatest);
    dialog->lbl_current_version->setText(tr("当前版本：") + currentVersion + tr("   最新版本：") +
                                         latestVersion);
    if (isUpdateOffered(currentVersion, latestVersion) && !isInstallationWritable()) {
        leaveUpdateToPackageManager();
        return;
    }
    // While another launcher downloads or an applier applies, this one starts the client as
    // if no update were offered: two updates at once would mix their files. A lock that no
    // update can ever take is told, never passed over without a word.
    const StartKeloDlg::UpdateLockState lock = isUpdateOffered(currentVersion, latestVersion)
                                                   ? dialog->takeUpdateLock()
                                                   : StartKeloDlg::UpdateLockState::Busy;
    if (lock == StartKeloDlg::UpdateLockState::Unusable) {
        dialog->downloading = false;
        dialog->showLocalFilesNotUpdated();
        return;
    }
    if (lock != StartKeloDlg::UpdateLockState::Held) {
        startClient();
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
    showProblem(noLatest);
}
