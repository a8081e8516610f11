#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <string>

class PatchDecoder;
class StagingFile;

namespace kelo::platform {
class Sha256;
} // namespace kelo::platform

//! One answer being written into its staging file: counted against its bound, hashed when the
//! update is signed, and for a patch or compressed form decoded on the way. The staging name
//! holds the file only after commit(); a reception dropped before leaves nothing there.
class FileReception {
public:
    //! Why what arrived is no longer stored.
    enum class Trouble { none, pastLimit, writeFailed, decodeFailed };

    ~FileReception();
    FileReception(const FileReception&) = delete;
    FileReception& operator=(const FileReception&) = delete;

    //! Opens a new temporary file for \p stagedName, which replaces a file there only when
    //! committed. \p limit: the bytes the answer may hold; \p hashed: the bytes written are
    //! hashed; \p decoder: the answer is a patch or compressed form it decodes, or nothing.
    //! \return nothing when the temporary file cannot be made.
    static std::unique_ptr<FileReception> open(const QString& stagedName, qint64 limit, bool hashed,
                                               std::unique_ptr<PatchDecoder> decoder);

    //! Stores the answer's next bytes. \return false when the rest of the answer is of no use:
    //! a patch that does not decode, whose whole file must come instead.
    bool take(QByteArrayView data);

    Trouble trouble() const { return trouble_; }
    qint64 bytes() const { return bytes_; }
    qint64 limit() const { return limit_; }
    bool isDecoding() const { return decoder_ != nullptr; }
    bool isHashed() const { return digest_ != nullptr; }
    //! For a patch or compressed form: every signed frame was decoded to the whole result.
    bool decodedWhole() const;
    //! The SHA-256 of the bytes written, in lowercase hex; empty when not hashed.
    std::string hexDigest();
    //! Renames the written file onto its staging name. \return whether it now holds them all.
    bool commit();

private:
    FileReception(std::unique_ptr<StagingFile> file, qint64 limit, bool hashed,
                  std::unique_ptr<PatchDecoder> decoder);
    bool writeDecoded(const char* piece, qsizetype size);

    std::unique_ptr<StagingFile> file_;
    std::unique_ptr<kelo::platform::Sha256> digest_;
    std::unique_ptr<PatchDecoder> decoder_;
    qint64 limit_;
    qint64 bytes_ = 0;
    Trouble trouble_ = Trouble::none;
};
