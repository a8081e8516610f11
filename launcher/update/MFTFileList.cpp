#include "MFTFileList.h"

#include "ClientSettings.h"

#include <QIODevice>
#include <QStringConverter>
#include <QStringList>
#include <QTextStream>

std::optional<MFTFileList> MFTFileList::read(QIODevice& device, const ClientSettings& parameters) {
    QTextStream stream(&device);
    stream.setEncoding(QStringConverter::System);
    MFTFileList list;
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (line.contains(parameters.fileListMark))
            break;
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() != 3 || !isSafeStagingPath(fields.at(1), parameters.fileListName))
            return std::nullopt;
        stMFTFileInfo entry{fields.at(0), fields.at(1), fields.at(2).toInt()};
        if (entry.size < 0) // no file has a negative size; it would shrink the progress total
            return std::nullopt;
        if (entry.action == parameters.addMarker)
            list.totalBytes += entry.size;
        list.entries.append(entry);
    }
    return list;
}

bool isSafeStagingPath(const QString& path, const QString& fileListName) {
    if (path.isEmpty() || path == fileListName || path.startsWith(QLatin1Char('/')) ||
        path.contains(QLatin1Char('\\')) || path.contains(QChar(0)))
        return false;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter())
        return false;
    return !path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}
