#pragma once

#include "FileList.h"
#include "SignedList.h"

#include <QtGlobal>

#include <chrono>

//! Bounds on what the update server may send, so that no answer fills memory or disk or holds
//! the launcher for ever: a byte cap per kind of answer and an overall deadline per request,
//! besides the stall timeout that only catches a silent server.
struct NetworkLimits {
    static constexpr qint64 versionAnswerBytes = 4 * 1024;
    //! The largest list the applier reads: it refuses one of kMaxFileListBytes or more.
    static constexpr qint64 fileListBytes = kelo::installation::kMaxFileListBytes - 1;
    static constexpr qint64 notesBytes = 256 * 1024;
    static constexpr qint64 manifestBytes = kelo::update_format::kMaxManifestBytes;

    //! Time any request may take, however small its answer.
    std::chrono::milliseconds deadlineBase{60000};
    //! The slowest average rate a body may arrive at before its request runs out of time.
    qint64 slowestBytesPerSecond = 4096;

    //! \return the overall deadline of a request whose answer may be \p bytes long: the base
    //! plus the time those bytes take at the slowest rate.
    std::chrono::milliseconds deadlineFor(qint64 bytes) const;
};
