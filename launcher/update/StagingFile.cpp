#include "StagingFile.h"

#include "LauncherContext.h"

#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

namespace {

// Through UTF-16, so that no name passes the Windows ANSI code page.
std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

StagingFile::StagingFile(QString finalName) : finalName_(std::move(finalName)) {}

StagingFile::~StagingFile() {
    cancel();
}

// The staging folder is private to the user (the dialog makes sure before a download), so
// nobody else can plant a link once this check has passed; one planted before, while the
// folder was still open to others, is found here.
bool StagingFile::reachableWithoutLinks() const {
    const LauncherContext* context = LauncherContext::current();
    if (!context)
        return false;
    QString folder = context->installedFile(context->settings.stagingFolder);
    if (!finalName_.startsWith(folder + QLatin1Char('/')))
        return false;
    const QStringList below = finalName_.mid(folder.size() + 1).split(QLatin1Char('/'));
    for (qsizetype i = 0;; ++i) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(nativePath(folder), error);
        if (error || status.type() != std::filesystem::file_type::directory)
            return false;
        if (i + 1 == below.size())
            return true;
        if (below[i].isEmpty() || below[i] == QLatin1String(".") || below[i] == QLatin1String(".."))
            return false;
        folder += QLatin1Char('/') + below[i];
    }
}

bool StagingFile::open() {
    if (!reachableWithoutLinks())
        return false;
    // A fresh name each try, in the same folder so that the rename stays on one file system.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->generate64(), 36);
        temporary_.setFileName(finalName_ + QLatin1Char('.') + suffix);
        // Unbuffered: each piece the network hands over goes to the file in one write, uncopied.
        // NewOnly creates exclusively: a link of that name is not followed, the open fails.
        if (temporary_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        if (!temporary_.exists())
            return false; // not a name clash: the folder refuses new files
    }
    return false;
}

bool StagingFile::write(const QByteArray& data) {
    return temporary_.isOpen() && temporary_.write(data) == data.size();
}

bool StagingFile::commit() {
    if (!temporary_.isOpen())
        return false;
    temporary_.close();
    if (temporary_.error() != QFileDevice::NoError) {
        cancel();
        return false;
    }
    // std::filesystem::rename replaces an existing file, as the staging name may hold one.
    std::error_code error;
    std::filesystem::rename(nativePath(temporary_.fileName()), nativePath(finalName_), error);
    if (error) {
        cancel();
        return false;
    }
    committed_ = true;
    return true;
}

void StagingFile::cancel() {
    if (committed_ || temporary_.fileName().isEmpty())
        return;
    temporary_.close();
    temporary_.remove();
    temporary_.setFileName(QString());
}
