#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

//! Asks the update server once for the latest client version and decides: start the
//! client, offer the update and hand it to the update dialog, or report a problem.
class KeloVersionCheck : public QObject {
    Q_OBJECT

public:
    //! How long the server may stay silent before the check counts as failed.
    static constexpr std::chrono::milliseconds defaultTimeout{15000};

    //! Reads the installed version and sends the request at once; when the installed
    //! version is unknown it shows that in the dialog and sends nothing.
    explicit KeloVersionCheck(std::chrono::milliseconds timeout = defaultTimeout);
    ~KeloVersionCheck() override;

    //! \return whether the request is still waiting for its answer.
    bool isRequestRunning() const { return reply != nullptr; }

    //! \return whether the user may write the installation folder, as an update must.
    static bool isInstallationWritable();

signals:
    void onlineVersionGetOK();
    void onlineVersionGetFailed();

private slots:
    void readResponseHeader();
    void httpRequestFinished();
    void on_onlineVersionGetOK();
    void on_onlineVersionGetFailed();

private:
    void sendRequest(std::chrono::milliseconds timeout);
    void showProblem(const QString& text);
    static QString noLatestText();
    //! Starts the client; when it cannot start, the dialog shows why and the launcher stays.
    void startClient();
    //! Starts the client and shows \p text once per latest version (recorded under \p toldKey).
    void startClientAndTellOnce(const QString& toldKey, const QString& text);
    //! With an update offered: asks and hands it to the dialog when the update lock is had,
    //! else starts the client (telling why, once per version, when no update can ever run).
    void updateWhereTheLockAllows();

    QString baseUrl;
    QString host;
    QString response;
    QByteArray answerBytes;
    QString requestPath;
    QString currentVersion;
    QString latestVersion;
    QString fileListAddress;
    QString reposAddress;
    QNetworkAccessManager* connection = nullptr;
    QNetworkReply* reply = nullptr;
    bool aborted = false;
    QUrl fileListUrl;
    QUrl reposUrl;
};
