#pragma once

#include <QSet>
#include <QString>

//! Decides, in list order and ahead of the disk, which entries are the first of a staging
//! sub-folder that does not exist yet: the entry's request depends on it (entryFileUrl), while
//! the folder itself is only made when the entry's turn comes.
class StagingFolderPlan {
public:
    //! Starts a plan for the current LauncherContext's staging folder as it is on disk now.
    StagingFolderPlan() = default;

    //! \return whether the folder of \p path (relative to the staging folder) neither exists
    //! nor was claimed by an earlier entry; it and the folders above it count as made from now.
    bool claimFolderOf(const QString& path);

private:
    QSet<QString> claimed;
};
