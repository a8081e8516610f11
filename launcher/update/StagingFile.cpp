#include "StagingFile.h"

#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

StagingFile::StagingFile(QString finalName) : finalName_(std::move(finalName)) {}

StagingFile::~StagingFile() {
    cancel();
}

bool StagingFile::open() {
    // A fresh name each try, in the same folder so that the rename stays on one file system.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->generate(), 36);
        temporary_.setFileName(finalName_ + QLatin1Char('.') + suffix);
        // Unbuffered: each piece the network hands over goes to the file in one write, uncopied.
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
    std::filesystem::rename(QFile::encodeName(temporary_.fileName()).toStdString(),
                            QFile::encodeName(finalName_).toStdString(), error);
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
