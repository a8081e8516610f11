#include "LauncherContext.h"

#include <QCoreApplication>

namespace {
LauncherContext* currentContext = nullptr;
}

LauncherContext::LauncherContext() : applicationDir(QCoreApplication::applicationDirPath()) {}

LauncherContext* LauncherContext::current() {
    return currentContext;
}

void LauncherContext::setCurrent(LauncherContext* context) {
    currentContext = context;
}
