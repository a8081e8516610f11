#pragma once

#include "stMFTFileInfo.h"

#include <QByteArray>
#include <QList>
#include <QSet>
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
    //! The indexes of the entries whose size is no number, counted as 0.
    QSet<qsizetype> unsized;
    //! The version line from its second character on; nothing when the list has none.
    std::optional<QString> version;

    //! Reads the list decoded by kelo::update_format::fileListAsUtf8 (UTF-8, else the local
    //! 8-bit encoding), line by line until the end or the first line holding the
    //! file list mark. Every line before must be exactly three fields separated by single
    //! spaces, with a path that isSafeStagingPath() accepts and a size that is not negative
    //! (a size that is no number counts as 0).
    //! \return the list, or nothing when a line breaks these rules.
    static std::optional<MFTFileList> read(QIODevice& device, const ClientSettings& parameters);
};

//! \return whether \p path (the raw bytes of a list entry's path) passes the entry path rule
//! shared with the applier and the publisher, and does not name the staged file list
//! \p fileListName.
bool isSafeStagingPath(const QByteArray& path, const QString& fileListName);
