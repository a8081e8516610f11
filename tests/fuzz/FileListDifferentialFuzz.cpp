// The launcher's and the applier's file list readers side by side: wherever both accept a
// list they hold the same entries, and a list in the launcher's strict form (three fields
// separated by single blanks, no empty line) that the applier accepts, the launcher accepts
// too, unless one of the launcher's own rules (a negative size, the list's own name) refuses it.
#include "ClientSettings.h"
#include "FileList.h"
#include "FuzzCheck.h"
#include "MFTFileList.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool inLaunchersForm(std::string_view text, const std::string& listName, bool& ownRuleBreaks) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.find('#') != std::string_view::npos)
            return true;
        const std::size_t first = line.find(' ');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(' ', first + 1);
        if (first == 0 || second == std::string_view::npos || second == first + 1 ||
            second + 1 >= line.size() || line.find(' ', second + 1) != std::string_view::npos)
            return false;
        const std::string_view path = line.substr(first + 1, second - first - 1);
        const std::string_view size = line.substr(second + 1);
        if (path == listName ||
            QByteArray(size.data(), static_cast<qsizetype>(size.size())).toInt() < 0)
            ownRuleBreaks = true;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The applier reads the text after CR LF became LF; the launcher reads the file itself.
    if (text.find('\r') != std::string_view::npos || text.find('\t') != std::string_view::npos)
        return 0;
    static const ClientSettings parameters;
    static const std::string listName = parameters.fileListName.toStdString();
    QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    const auto launcher = MFTFileList::read(device, parameters);
    const auto applier = kelo::installation::parseFileList(text);

    bool ownRuleBreaks = false;
    const bool strictForm = inLaunchersForm(text, listName, ownRuleBreaks);
    if (applier.ok() && strictForm && !ownRuleBreaks)
        KELO_FUZZ_CHECK(launcher.has_value());
    if (!launcher || !applier.ok())
        return 0;

    const auto& entries = applier.list.entries;
    KELO_FUZZ_CHECK(static_cast<std::size_t>(launcher->entries.size()) == entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const stMFTFileInfo& own = launcher->entries[static_cast<qsizetype>(i)];
        KELO_FUZZ_CHECK(own.action.toStdString() == entries[i].action);
        KELO_FUZZ_CHECK(own.path.toStdString() == entries[i].path);
        KELO_FUZZ_CHECK(own.size == QByteArray::fromStdString(entries[i].size).toInt());
    }
    return 0;
}
