#pragma once

#include "SignedList.h"
#include "stMFTFileInfo.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <vector>

//! How a "+" entry's file comes: whole, or as a patch or compressed, from this address of this
//! many bytes.
struct FileRoad {
    QUrl url;
    qint64 wireBytes = 0;
    QString basePath;                                     //!< the installed file a patch applies to
    std::vector<kelo::update_format::SignedFrame> frames; //!< of the patch or compressed file
    bool whole = true;
    bool newFolder = false; //!< the first entry of a staging sub-folder not made before
};

//! What one update fetches: the checked list's entries and, for a signed update, the road of
//! each file and the bytes all of them put on the wire, which the progress counts.
class DownloadPlan {
public:
    //! Plans \p entries below \p reposUrl. For a signed update (\p signedList): each file with a
    //! signed patch and an installed file comes as that patch, one with a signed compressed form
    //! as that, the others whole. Entries in \p unsized have no size an unsigned list binds.
    void plan(QList<stMFTFileInfo> entries, QSet<qsizetype> unsized, qint64 listedBytes,
              const kelo::update_format::SignedListInfo* signedList, const QUrl& reposUrl);

    const QList<stMFTFileInfo>& entries() const { return entries_; }
    //! What the progress counts: every file's bytes on the wire, a fallback's whole file too.
    qint64 totalBytes() const { return totalBytes_; }
    //! The entry at \p index comes whole.
    bool isWhole(qsizetype index) const;
    const FileRoad& roadOf(qsizetype index) const { return roads_.at(index); }
    //! The bytes \p index's answer may hold.
    qint64 wireBytesOf(qsizetype index) const;
    //! An unsigned list's size that is no number: the file is taken at the length the server
    //! gives.
    bool isUnsized(qsizetype index) const;
    //! Where \p index is asked for; \p newFolder: it is the first entry of a staging sub-folder
    //! not made before, which its whole file's address depends on, and which a whole file sent
    //! in place of its patch later needs too.
    QUrl requestUrlOf(qsizetype index, bool newFolder);
    //! The patch or compressed form of \p index failed: from now on it comes whole, and its
    //! bytes join the total. \return its whole file's address.
    QUrl fallBackToWhole(qsizetype index);

private:
    QList<stMFTFileInfo> entries_;
    QSet<qsizetype> unsized_;
    QUrl reposUrl_;
    bool signed_ = false;
    std::vector<FileRoad> roads_;
    qint64 totalBytes_ = 0;
};
