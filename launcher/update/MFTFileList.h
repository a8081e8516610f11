#pragma once

#include "stMFTFileInfo.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class ClientSettings;
class QIODevice;

//! The update's file list as the launcher reads it.
struct MFTFileList {
    QList<stMFTFileInfo> entries;
    //! The sum of the sizes of the "+" entries, the last one included.
    qint64 totalBytes = 0;

    //! Reads lines in the locale's encoding until the end or the first line holding the
    //! file list mark. Every line before must be exactly three fields separated by single
    //! spaces, with a path that stays inside the staging folder and a size that is not
    //! negative (a size that is no number counts as 0).
    //! \return the list, or nothing when a line breaks these rules.
    static std::optional<MFTFileList> read(QIODevice& device, const ClientSettings& parameters);
};

//! \return whether \p path is a relative path that stays inside the staging folder and
//! does not replace the staged file list \p fileListName: not empty, not absolute, no
//! drive letter, no ".." part, no backslash, no NUL.
bool isSafeStagingPath(const QString& path, const QString& fileListName);
