#pragma once

#include "HttpDownloader.h"
#include "ui_StartKeloDlg.h"

#include <QDialog>
#include <QString>
#include <QUrl>

#include <memory>
#include <string>

namespace kelo::platform {
class UpdateLock;
enum class UpdateLockRefusal;
} // namespace kelo::platform

class QCloseEvent;
class QKeyEvent;

//! The launcher's window: hidden at start-up, shown by whoever has something to report.
//! After an accepted update it runs the download, shows its progress and the update
//! notes and, on the user's "确 定", puts a new update applier in place and starts the
//! applier. Closing it in any way ends the launcher's event loop with code 0.
class StartKeloDlg : public QDialog, public Ui::StartKeloDlg {
    Q_OBJECT

public:
    StartKeloDlg();
    ~StartKeloDlg() override;

    //! Takes the installation's update lock and holds it until the launcher ends, which hands
    //! it over to the applier. \return why it is not held, or None when it is.
    kelo::platform::UpdateLockRefusal takeUpdateLock();

    //! Shows that the installation's files could not be updated: an update left unfinished
    //! that cannot be ended.
    void showLocalFilesNotUpdated();

    void setFileListUrl(const QUrl& url);
    //! The installed version and the one the server's answer named, which the update's file
    //! list must carry.
    void setVersions(const UpdateVersions& versions);
    //! Also starts fetching the update notes that lie beside the file list.
    void setReposUrl(const QUrl& url);
    //! Starts downloading the update into the staging folder.
    void startUpdate();

    //! Puts \p text (already translated) into the text area, empties the status label
    //! and shows the dialog.
    void showText(const QString& text);

    //! \return the downloader of the running update, or null before startUpdate().
    HttpDownloader* downloader() const { return updateDownloader; }

    //! An update download is in progress: the button asks before it closes.
    bool downloading = false;

signals:
    void onMFTFilesDownloadFinished();
    void onMFTFilesDownloadFailed();

public slots:
    void closeDlg();
    void processFiles();
    void downloadFailed();
    void MFTInfoFinished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    static std::string stagingFolderPath();
    bool newApplierIsStaged();
    bool startApplier();
    bool notesAreSigned() const;

    bool readyToApply = false;
    //! The downloaded update brings a new applier, put in place when the user confirms.
    bool bringsNewApplier = false;
    QString updateNotes;
    QByteArray notesBytes; //!< as they arrive
    QByteArray notesBody;  //!< the whole notes of a successful request
    QUrl fileListUrl;
    QUrl reposUrl;
    QUrl infoUrl;
    UpdateVersions updateVersions;
    HttpDownloader* updateDownloader = nullptr;
    std::unique_ptr<kelo::platform::UpdateLock> updateLock;
};
