#include "MFTFileList.h"

#include "ClientSettings.h"
#include "EntryPathRule.h"

#include <QIODevice>

std::optional<MFTFileList> MFTFileList::read(QIODevice& device, const ClientSettings& parameters) {
    // The publisher writes UTF-8 and file names are bytes: the locale plays no part, so the
    // launcher and the applier see the same paths.
    const QByteArray mark = QString(parameters.fileListMark).toUtf8();
    MFTFileList list;
    while (!device.atEnd()) {
        QByteArray line = device.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains(mark)) {
            list.version = QString::fromUtf8(line.mid(1));
            break;
        }
        const QList<QByteArray> fields = line.split(' ');
        // An empty field is a leading, trailing or doubled blank, which the applier reads
        // otherwise (it skips blanks): " + a" would be a nameless action here, "+ a" there.
        if (fields.size() != 3 || fields.contains(QByteArray()) ||
            !isSafeStagingPath(fields.at(1), parameters.fileListName))
            return std::nullopt;
        stMFTFileInfo entry{QString::fromUtf8(fields.at(0)), QString::fromUtf8(fields.at(1)),
                            fields.at(2).toInt()};
        if (entry.size < 0) // no file has a negative size; it would shrink the progress total
            return std::nullopt;
        if (entry.action == parameters.addMarker)
            list.totalBytes += entry.size;
        list.entries.append(entry);
    }
    return list;
}

bool isSafeStagingPath(const QByteArray& path, const QString& fileListName) {
    return !kelo::update_format::entryPathProblem(
               std::string_view(path.constData(), path.size())) &&
           path != fileListName.toUtf8();
}
