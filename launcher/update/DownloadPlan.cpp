#include "DownloadPlan.h"

#include "LauncherContext.h"
#include "SignedFrameReader.h"
#include "UpdateUrls.h"

#include <QFileInfo>

#include <limits>
#include <optional>
#include <utility>

namespace {

std::string utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

} // namespace

// The installed file is not hashed first: the list is its version's, so it is the patch's base
// unless changed here, and then the result's signed digest differs and the whole file comes.
void DownloadPlan::plan(QList<stMFTFileInfo> entries, QSet<qsizetype> unsized, qint64 listedBytes,
                        const kelo::update_format::SignedListInfo* signedList,
                        const QUrl& reposUrl) {
    entries_ = std::move(entries);
    unsized_ = std::move(unsized);
    reposUrl_ = reposUrl;
    signed_ = signedList != nullptr;
    totalBytes_ = listedBytes;
    roads_.assign(entries_.size(), FileRoad{});
    if (!signedList)
        return;
    const LauncherContext& context = *LauncherContext::current();
    for (qsizetype i = 0; i + 1 < entries_.size(); ++i) {
        const stMFTFileInfo& entry = entries_.at(i);
        const kelo::update_format::SignedFile* record =
            kelo::update_format::findSignedFile(*signedList, utf8(entry.path));
        if (entry.action != context.settings.addMarker || !record)
            continue;
        FileRoad& road = roads_[i];
        const QString installed = context.installedFile(entry.path);
        // Only a form whose every frame is signed is read: the decoder sees nothing else.
        const auto framed = [&](const std::optional<kelo::update_format::SignedPacking>& form) {
            return form && kelo::update_format::framedFormProblem(*form, record->size).empty();
        };
        if (framed(record->patch) && QFileInfo(installed).isFile()) {
            road = {releaseFileUrl(
                        reposUrl,
                        QStringLiteral("patches/%1/%2")
                            .arg(QString::fromStdString(record->patch->baseSha256Hex), entry.path)),
                    record->patch->size, installed, record->patch->frames, false};
        } else if (framed(record->packed)) {
            road = {releaseFileUrl(reposUrl, QStringLiteral("packed/") + entry.path),
                    record->packed->size, QString(), record->packed->frames, false};
        } else {
            continue;
        }
        totalBytes_ += road.wireBytes - qMax<qint64>(0, entry.size);
    }
}

bool DownloadPlan::isWhole(qsizetype index) const {
    return roads_.at(index).whole;
}

qint64 DownloadPlan::wireBytesOf(qsizetype index) const {
    if (!isWhole(index))
        return roads_.at(index).wireBytes;
    // Bound only by the largest size a list can give.
    if (isUnsized(index))
        return std::numeric_limits<qint32>::max();
    return qMax<qint64>(0, entries_.at(index).size);
}

// A signed list's sizes are the manifest's.
bool DownloadPlan::isUnsized(qsizetype index) const {
    return !signed_ && unsized_.contains(index);
}

QUrl DownloadPlan::requestUrlOf(qsizetype index, bool newFolder) {
    FileRoad& road = roads_.at(index);
    road.newFolder = newFolder;
    return road.whole ? entryFileUrl(reposUrl_, entries_.at(index).path, newFolder) : road.url;
}

// Its bytes cross the wire too, so they join the progress total.
QUrl DownloadPlan::fallBackToWhole(qsizetype index) {
    const bool newFolder = roads_.at(index).newFolder;
    roads_.at(index) = FileRoad{};
    totalBytes_ += qMax<qint64>(0, entries_.at(index).size);
    return entryFileUrl(reposUrl_, entries_.at(index).path, newFolder);
}
