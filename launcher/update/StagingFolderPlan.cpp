/*
 * Tracks which staging sub-folders count as made, so only the first entry of a folder absent on
 * disk reports it as new; claimed holds every claimed folder and its ancestors.
 */
#include "StagingFolderPlan.h"

#include "LauncherContext.h"

#include <QDir>

bool StagingFolderPlan::claimFolderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path without a slash lies directly in the staging folder, so it needs no new folder.
    if (slash < 0)
        return false;
    QString folder = path.left(slash);
    const bool isNew =
        !claimed.contains(folder) && !QDir(LauncherContext::current()->stagedFile(folder)).exists();
    // Making a folder makes every folder above it.
    while (!folder.isEmpty() && !claimed.contains(folder)) {
        claimed.insert(folder);
        folder.truncate(qMax<qsizetype>(0, folder.lastIndexOf(QLatin1Char('/'))));
    }
    return isNew;
}
