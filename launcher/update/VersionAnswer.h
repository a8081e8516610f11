#pragma once

#include <QString>

//! The update server's answer to the version request.
struct VersionAnswer {
    //! The server has no version for this client ("false"), or the answer does not
    //! consist of three "#"-separated pieces.
    bool failed = true;
    //! The three pieces without surrounding white space; all three are empty when a
    //! piece does not have the expected form.
    QString latestVersion;
    QString fileListAddress;
    QString reposAddress;

    //! Parses \p body (already decoded as Latin-1). The first piece must be a version and
    //! nothing else ("d,d,d,dddd"); the two addresses must begin with
    //! \p baseAddress (scheme and host, taken literally) followed by "/OlineUpDate/",
    //! a version and "/mft_files.txt" or "/repos".
    static VersionAnswer parse(const QString& body, const QString& baseAddress);
};

//! \return whether an update from \p installed to \p latest is offered: \p installed
//! sorts before \p latest as plain text, or it is the special "9,9,9,0000".
bool isUpdateOffered(const QString& installed, const QString& latest);
