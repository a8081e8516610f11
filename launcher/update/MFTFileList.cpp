#include "MFTFileList.h"

#include "ClientSettings.h"
#include "EntryPathRule.h"
#include "FileListText.h"

#include <QIODevice>

#include <string>
#include <string_view>

std::optional<MFTFileList> MFTFileList::read(QIODevice& device, const ClientSettings& parameters) {
    // One decoding for the launcher and the applier, so both see the same paths; the locale's
    // codec of the toolkit is UTF-8 on Linux whatever the locale, so it cannot be used here.
    const QByteArray bytes = device.readAll();
    const std::optional<std::string> decoded = kelo::update_format::fileListAsUtf8(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!decoded)
        return std::nullopt;
    const QByteArray text = QByteArray::fromStdString(*decoded);
    const QByteArray mark = QString(parameters.fileListMark).toUtf8();
    MFTFileList list;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            end = text.size();
        QByteArray line = text.mid(pos, end - pos);
        pos = end + 1;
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
        bool number = false;
        const int size = fields.at(2).toInt(&number);
        stMFTFileInfo entry{QString::fromUtf8(fields.at(0)), QString::fromUtf8(fields.at(1)),
                            number ? size : 0};
        if (!number)
            list.unsized.insert(list.entries.size());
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
