#pragma once

#include <QString>

//! \return the installed client version: the store's "version/current_version" with
//! blanks removed and "." turned into ",", else the client executable's product version
//! (then also written to the store), else empty. An installation the user cannot write
//! takes the client executable's product version every time and writes nothing.
QString installedVersion();

//! \return the version label's text for the installed \p version.
QString installedVersionLabel(const QString& version);

//! \return the product version that the file \p fileName of the installation folder
//! carries, or an empty text when the file is missing or carries none.
QString fileProductVersion(const QString& fileName);

//! Starts the voice client and, once it has started, ends the event loop with code 0.
//! \return an empty text once it has started, else why it cannot start (the launcher stays).
QString launchClient();

//! \return the installation folder taken from the launcher's own executable path (with
//! its final separator), or an empty text when that path does not name "StartKelo.exe".
QString folderOfOwnExecutable();

//! \return whether an applier is about to change or is changing the installation's files: the
//! client must not start over them, and the applier starts the launcher when it is done.
bool applierIsAtWork();
