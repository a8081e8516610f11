#pragma once

#include <QFile>
#include <QString>

//! A file of the update being downloaded: written to a new temporary file beside its
//! staging name and renamed onto that name only by commit(), so the staging name never
//! holds a partial file. Unlike QSaveFile it does not flush each file to the disk: staged
//! files are fetched again in every session that applies them, so a file lost to a power
//! cut is never applied, and syncing each file made a download of many small files wait
//! on the disk for every one of them.
//! The file is only ever written inside the staging folder: no link planted there leads
//! the write elsewhere.
class StagingFile {
public:
    //! \p finalName lies below the staging folder of the current LauncherContext.
    explicit StagingFile(QString finalName);
    //! Removes the temporary file unless commit() succeeded.
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    //! Creates the temporary file (permissions as for any new file) under a new random name,
    //! exclusively, so that no file or link of that name is opened.
    //! \return Whether it could be created: false too when the final name is not below the
    //! staging folder, or the staging folder or a folder between it and the file is a link.
    bool open();
    //! \return Whether all of \p data was written.
    bool write(const QByteArray& data);
    //! Closes the temporary file and renames it onto the final name, replacing a file there.
    //! \return Whether the final name now holds everything written.
    bool commit();
    //! Closes and removes the temporary file; the final name stays as it was.
    void cancel();

private:
    bool reachableWithoutLinks() const;

    QString finalName_;
    QFile temporary_;
    bool committed_ = false;
};
