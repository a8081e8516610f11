#pragma once

#include "ClientSettings.h"
#include "NetworkLimits.h"

#include <QString>

#include <string>

class KeloVersionCheck;
class QSettings;
class StartKeloDlg;

//! The launcher's one global record. Start-up creates it once and sets it as current;
//! it is never deleted. Start-up and shutdown own the objects it points to.
class LauncherContext {
public:
    LauncherContext();

    StartKeloDlg* dialog = nullptr;
    KeloVersionCheck* versionCheck = nullptr;
    ClientSettings settings;
    QSettings* settingsStore = nullptr;
    //! What the update server may send and how long it may take.
    NetworkLimits networkLimits;
    //! The PEM public key the update's file list must be signed with; empty: unsigned updates.
    std::string updatePublicKey;
    //! The installation folder ("/" separators): the application folder unless a test
    //! points it elsewhere.
    QString applicationDir;

    //! \return the path of \p name in the installation folder.
    QString installedFile(const QString& name) const;
    //! \return the path of \p path in the staging folder.
    QString stagedFile(const QString& path) const;

    //! \return the process's context, or null before start-up has set one.
    static LauncherContext* current();
    static void setCurrent(LauncherContext* context);
};
