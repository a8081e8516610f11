/*
 * Builds paths under the installation folder and keeps the process's current context in one
 * file-local pointer, which setCurrent replaces.
 */
#include "LauncherContext.h"

#include <QCoreApplication>

namespace {
LauncherContext* currentContext = nullptr;
}

LauncherContext::LauncherContext() : applicationDir(QCoreApplication::applicationDirPath()) {}

QString LauncherContext::installedFile(const QString& name) const {
    return applicationDir + QLatin1Char('/') + name;
}

QString LauncherContext::stagedFile(const QString& path) const {
    // Gives applicationDir/stagingFolder/path, with the staging folder's name taken from the
    // settings.
    return installedFile(settings.stagingFolder) + QLatin1Char('/') + path;
}

LauncherContext* LauncherContext::current() {
    return currentContext;
}

void LauncherContext::setCurrent(LauncherContext* context) {
    currentContext = context;
}
