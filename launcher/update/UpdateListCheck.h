#pragma once

#include "SignedList.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

struct MFTFileList;

//! The versions an update runs between, as the version check learnt them.
struct UpdateVersions {
    QString installed;
    //! The version the server's answer named; the file list must carry exactly it.
    QString latest;
};

//! Decides whether a fetched file list may be used: with an update key, only when the signed
//! manifest staged beside it signs its bytes and the release is one this installation may
//! take; always, only when its version is the one the server named. Each problem is one line
//! that names its reason.
class UpdateListCheck {
public:
    UpdateListCheck() = default;
    UpdateListCheck(QUrl listUrl, UpdateVersions versions);

    //! With an update key: empty when the list's bytes are signed by it, and then signedList()
    //! holds what the manifest signs; otherwise why not. Only then are the bytes parsed.
    QString signatureProblem(const QByteArray& listBytes);
    //! Empty when the parsed list may be used; otherwise why not.
    QString listProblem(const MFTFileList& list) const;

    //! The verified list of a signed update; nothing while unsigned.
    const kelo::update_format::SignedListInfo* signedList() const {
        return signedList_ ? &*signedList_ : nullptr;
    }
    const QUrl& listUrl() const { return listUrl_; }
    const UpdateVersions& versions() const { return versions_; }

private:
    QUrl listUrl_;
    UpdateVersions versions_;
    std::optional<kelo::update_format::SignedListInfo> signedList_;
};
