#pragma once

#include "SignedFrameReader.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

struct ZSTD_DCtx_s;

//! Turns a file's patch or its compressed form, fed piece by piece as it arrives, into the
//! file's bytes. The decoder reads a frame only once the whole frame has arrived and is the one
//! the manifest signs (update_format::SignedFrameReader), so what it reads is chosen by the
//! update key's holder alone. A patch's frames each refer to a part of the installed base file
//! (update_format::patchReference), mapped when the frame begins, so memory stays bounded
//! whatever the file's size: one frame as it came (at most 32 MiB), its reference (at most
//! 64 MiB of the mapped file) and its output window (at most 32 MiB), never the whole file.
class PatchDecoder {
public:
    //! Receives each piece of output; \return false to stop.
    using Sink = std::function<bool(const char* data, qsizetype size)>;

    //! \p basePath: the installed file a patch applies to; empty for a compressed file.
    //! \p resultSize: the file's signed size; more output than that is refused.
    //! \p frames: the signed frames of the patch or compressed file.
    PatchDecoder(const QString& basePath, qint64 resultSize,
                 std::vector<kelo::update_format::SignedFrame> frames);
    ~PatchDecoder();
    PatchDecoder(const PatchDecoder&) = delete;
    PatchDecoder& operator=(const PatchDecoder&) = delete;

    //! Takes \p data, the next bytes of the patch, and decodes each signed frame it completes
    //! into \p sink. \return false when a frame is not the signed one or no single valid frame,
    //! the base cannot be read, the output would pass the result's size, or the sink stopped.
    bool feed(QByteArrayView data, const Sink& sink);

    //! \return true when every signed frame was decoded and the output is the result's size.
    bool complete() const;

private:
    bool decodeFrame(std::string_view frame, const Sink& sink);
    bool beginFrame();

    ZSTD_DCtx_s* context_ = nullptr;
    kelo::update_format::SignedFrameReader frames_;
    QFile base_;
    qint64 baseSize_ = 0;
    qint64 resultSize_;
    qint64 produced_ = 0;
    qint64 frame_ = 0;
    bool failed_ = false;
    uchar* reference_ = nullptr;
    std::size_t frameBytes_;
    std::unique_ptr<char[]> frameOutput_;
};
