/*
 * Hashes a list of files on a worker thread, 1 MiB at a time, into a digest vector sized before
 * the thread starts, so the worker fills slots by index and nothing reallocates. The destructor
 * raises the atomic stopping flag, which both the per-file and per-piece loops check, then waits
 * for the thread.
 */
#include "InstalledFileHashes.h"

#include <kelo/platform/Sha256.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QThread>

InstalledFileHashes::InstalledFileHashes(QObject* parent) : QObject(parent) {}

InstalledFileHashes::~InstalledFileHashes() {
    // Raised before wait(), so the worker quits within one piece instead of finishing every file.
    stopping = true;
    if (thread)
        thread->wait();
}

void InstalledFileHashes::start(std::vector<QString> files) {
    paths = std::move(files);
    digests.assign(paths.size(), std::string());
    thread.reset(QThread::create([this] { hashAll(); }));
    // Emitted by the worker as it ends, so delivered here through the event loop, after every
    // digest is written.
    connect(thread.get(), &QThread::finished, this, &InstalledFileHashes::finished);
    thread->start();
}

void InstalledFileHashes::hashAll() {
    for (std::size_t i = 0; i < paths.size() && !stopping; ++i) {
        if (!paths[i].isEmpty())
            digests[i] = sha256Of(paths[i]);
    }
}

std::string InstalledFileHashes::sha256Of(const QString& path) const {
    QFile installed(path);
    if (!QFileInfo(path).isFile() || !installed.open(QIODevice::ReadOnly))
        return {};
    kelo::platform::Sha256 hash;
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (qint64 read; !stopping && (read = installed.read(piece.data(), piece.size())) > 0;)
        hash.update(piece.constData(), static_cast<std::size_t>(read));
    // A stop or a read error yields an empty digest, never a partial one.
    if (stopping || installed.error() != QFileDevice::NoError)
        return {};
    return hash.hexDigest();
}
