#include "FileReception.h"

#include "PatchDecoder.h"
#include "StagingFile.h"

#include <kelo/platform/Sha256.h>

#include <QFile>

#include <future>
#include <system_error>
#include <utility>

namespace {

// A decoded piece at least this large is hashed on another core while it is written.
constexpr qsizetype kHashAlongsideBytes = 1 << 20;

} // namespace

FileReception::FileReception(std::unique_ptr<StagingFile> file, qint64 limit, bool hashed,
                             std::unique_ptr<PatchDecoder> decoder)
    : file_(std::move(file)),
      digest_(hashed ? std::make_unique<kelo::platform::Sha256>() : nullptr),
      decoder_(std::move(decoder)), limit_(limit) {}

// The temporary file of an incomplete download goes with it.
FileReception::~FileReception() = default;

std::unique_ptr<FileReception> FileReception::open(const QString& stagedName, qint64 limit,
                                                   bool hashed,
                                                   std::unique_ptr<PatchDecoder> decoder) {
    if (QFile::exists(stagedName))
        QFile::remove(stagedName);
    auto file = std::make_unique<StagingFile>(stagedName);
    if (!file->open())
        return nullptr;
    return std::unique_ptr<FileReception>(
        new FileReception(std::move(file), limit, hashed, std::move(decoder)));
}

bool FileReception::take(QByteArrayView data) {
    if (trouble_ == Trouble::pastLimit)
        return true;
    // The transport ends the request past its bound; nothing past it is kept.
    if (data.size() > limit_ - bytes_) {
        trouble_ = Trouble::pastLimit;
        return true;
    }
    bytes_ += data.size();
    if (decoder_) {
        if (trouble_ == Trouble::decodeFailed)
            return true;
        // What the patch decodes streams into the staging file and its digest.
        const auto write = [this](const char* piece, qsizetype size) {
            return writeDecoded(piece, size);
        };
        if (!decoder_->feed(data, write)) {
            trouble_ = Trouble::decodeFailed;
            return false;
        }
        return true;
    }
    if (!file_->write(QByteArray::fromRawData(data.data(), data.size())))
        trouble_ = Trouble::writeFailed;
    if (digest_)
        digest_->update(data.data(), static_cast<std::size_t>(data.size()));
    return true;
}

// A patch decodes a whole frame (up to 32 MiB) at once, faster than the network brings whole
// files: a large piece is hashed on the other core while it is written, not after it.
bool FileReception::writeDecoded(const char* piece, qsizetype size) {
    const auto hash = [this, piece, size] {
        digest_->update(piece, static_cast<std::size_t>(size));
    };
    std::future<void> hashed;
    if (size >= kHashAlongsideBytes) {
        try {
            hashed = std::async(std::launch::async, hash);
        } catch (const std::system_error&) {
            // No thread to be had: hashed here instead.
        }
    }
    const bool written = file_->write(QByteArray::fromRawData(piece, size));
    if (hashed.valid())
        hashed.get();
    else
        hash();
    return written;
}

bool FileReception::decodedWhole() const {
    return decoder_ && trouble_ == Trouble::none && decoder_->complete();
}

std::string FileReception::hexDigest() {
    return digest_ ? digest_->hexDigest() : std::string();
}

bool FileReception::commit() {
    return file_->commit();
}
