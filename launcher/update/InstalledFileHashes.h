#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QThread;

//! Computes the SHA-256 of installed files on a thread of its own, so that hashing a large file
//! never holds the window. finished() follows start() once, in this object's thread, unless the
//! object goes first: its destructor stops the hashing within one piece's read and waits for it.
class InstalledFileHashes : public QObject {
    Q_OBJECT

public:
    explicit InstalledFileHashes(QObject* parent = nullptr);
    ~InstalledFileHashes() override;
    InstalledFileHashes(const InstalledFileHashes&) = delete;
    InstalledFileHashes& operator=(const InstalledFileHashes&) = delete;

    //! Starts hashing the files at \p paths, in order; an empty path is skipped. Call it once.
    void start(std::vector<QString> paths);

    //! \return once finished() came: for each path, its file's SHA-256 as 64 lowercase hex
    //! digits, or an empty text when it was skipped or is no readable regular file.
    const std::vector<std::string>& sha256Hex() const { return digests; }

signals:
    void finished();

private:
    void hashAll();
    std::string sha256Of(const QString& path) const;

    std::vector<QString> paths;
    std::vector<std::string> digests;
    std::atomic<bool> stopping{false};
    std::unique_ptr<QThread> thread;
};
