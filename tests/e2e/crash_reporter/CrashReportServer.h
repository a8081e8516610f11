#pragma once

#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/PhpFpm.h"
#include "kelo/test/TestCertificates.h"

#include <filesystem>
#include <vector>

namespace kelo::crash::test {

//! A crash report server on loopback: reporter.php, whose multipart parser is PHP's own,
//! behind nginx and php-fpm. It serves \p area/www and keeps each report it receives in a
//! folder of its own below \p area/reports.
class CrashReportServer {
public:
    //! Starts the server on \p port (0: a free loopback port), over HTTPS with the server
    //! certificate of \p tls when given.
    explicit CrashReportServer(const std::filesystem::path& area, int port = 0,
                               const kelo::test::TestCertificates* tls = nullptr)
        : m_area(area), m_nginx(siteOptions(area, port, m_php, tls)) {}

    kelo::test::NginxServer& nginx() { return m_nginx; }
    const kelo::test::PhpFpm& php() const { return m_php; }

    //! \return the folders of the reports received so far, in no particular order.
    std::vector<std::filesystem::path> reports() const {
        std::vector<std::filesystem::path> found;
        if (std::filesystem::exists(m_area / "reports")) {
            for (const auto& entry : std::filesystem::directory_iterator(m_area / "reports")) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

private:
    static kelo::test::NginxOptions siteOptions(const std::filesystem::path& area, int port,
                                                const kelo::test::PhpFpm& php,
                                                const kelo::test::TestCertificates* tls) {
        kelo::test::writeFile(area / "www/crash_reporter/reporter.php",
                              kelo::test::readFile(std::filesystem::path(KELO_SOURCE_DIR) /
                                                   "tests/e2e/crash_reporter/reporter.php"));
        kelo::test::NginxOptions options;
        options.root = area / "www";
        options.port = port;
        options.php = &php;
        if (tls != nullptr) {
            options.tlsCertificate = tls->serverCertificate();
            options.tlsKey = tls->serverKey();
        }
        return options;
    }

    std::filesystem::path m_area;
    kelo::test::PhpFpm m_php; // started before nginx, stopped after it
    kelo::test::NginxServer m_nginx;
};

} // namespace kelo::crash::test
