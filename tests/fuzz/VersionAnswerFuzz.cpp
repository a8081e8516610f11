// The version answer: whatever the server sends, an accepted answer names a file list and a
// repository on the built-in host, below "/OlineUpDate/".
#include "FuzzCheck.h"
#include "VersionAnswer.h"

#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QString base = QStringLiteral("http://update.orvent.net:8080");
    const QString body =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const VersionAnswer answer = VersionAnswer::parse(body, base);
    if (answer.failed || answer.fileListAddress.isEmpty())
        return 0;
    for (const QString& address : {answer.fileListAddress, answer.reposAddress}) {
        KELO_FUZZ_CHECK(address.startsWith(base + QStringLiteral("/OlineUpDate/")));
        const QUrl url(address);
        KELO_FUZZ_CHECK(!url.isValid() || (url.host() == QStringLiteral("update.orvent.net") &&
                                           url.port() == 8080 && url.userInfo().isEmpty()));
        KELO_FUZZ_CHECK(address.trimmed() == address);
    }
    return 0;
}
