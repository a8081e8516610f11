#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

struct ZSTD_DCtx_s;

//! Turns a file's patch or its compressed form, fed piece by piece as it arrives, into the
//! file's bytes. A patch's frames each refer to a part of the installed base file
//! (update_format::patchReference), mapped when the frame begins, so memory stays bounded
//! whatever the file's size: one frame's reference (at most 64 MiB of the mapped file) and one
//! frame's output window (at most 32 MiB), never the whole file.
class PatchDecoder {
public:
    //! Receives each piece of output; \return false to stop.
    using Sink = std::function<bool(const char* data, qsizetype size)>;

    //! \p basePath: the installed file a patch applies to; empty for a compressed file.
    //! \p resultSize: the file's signed size; more output than that is refused.
    PatchDecoder(const QString& basePath, qint64 resultSize);
    ~PatchDecoder();
    PatchDecoder(const PatchDecoder&) = delete;
    PatchDecoder& operator=(const PatchDecoder&) = delete;

    //! Decodes \p data into \p sink. \return false when the input is no valid patch, the base
    //! cannot be read, the output would pass the result's size, or the sink stopped.
    bool feed(QByteArrayView data, const Sink& sink);

    //! \return true when the input ended with a whole frame and the output is the result's
    //! size.
    bool complete() const;

private:
    bool beginFrame();

    ZSTD_DCtx_s* context_ = nullptr;
    QFile base_;
    qint64 baseSize_ = 0;
    qint64 resultSize_;
    qint64 produced_ = 0;
    qint64 frame_ = 0;
    bool atFrameStart_ = true;
    bool failed_ = false;
    uchar* reference_ = nullptr;
    std::size_t frameBytes_;
    std::unique_ptr<char[]> frameOutput_;
    std::size_t framePos_ = 0; //!< of the frame's output, what the sink has had
};
