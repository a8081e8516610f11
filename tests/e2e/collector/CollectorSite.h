#pragma once

#include "PgConnection.h"

#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/PhpFpm.h"
#include "kelo/test/PostgresServer.h"
#include "kelo/test/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace kelo::collector::test {

inline std::filesystem::path sourceDir() {
    return KELO_SOURCE_DIR;
}

//! The crash collector on loopback: PostgreSQL with the collector's schema, php-fpm, and
//! nginx serving collector/www as the guide sets it up, the crash pages behind basic auth.
class CollectorSite {
public:
    static constexpr const char* kUser = "operator";
    static constexpr const char* kPassword = "crash-pages";

    //! \param dumpStore the dump store; empty: a folder of the site's own.
    //! \param maxDumpBytes the bound above which dumps are answered 413.
    //! \param port the loopback port; 0: a free one.
    explicit CollectorSite(std::filesystem::path dumpStore = {}, long maxDumpBytes = 1 << 20,
                           int port = 0)
        : m_area("kelo-collector"),
          m_dumpStore(dumpStore.empty() ? m_area.path() / "dumps" : std::move(dumpStore)),
          m_nginx(siteOptions(maxDumpBytes, port)) {}

    kelo::test::PostgresServer& postgres() { return m_postgres; }
    kelo::test::NginxServer& nginx() { return m_nginx; }
    const kelo::test::PhpFpm& php() const { return m_php; }
    const std::filesystem::path& dumpStore() const { return m_dumpStore; }
    const std::filesystem::path& area() const { return m_area.path(); }

    //! \return a new connection to the collector's database.
    std::unique_ptr<PgConnection> connect() const {
        return std::make_unique<PgConnection>(m_postgres.conninfo());
    }

    //! \return the processor program.
    static std::filesystem::path processor() {
        const char* bin = std::getenv("KELO_BIN_DIR");
        return std::filesystem::path(bin != nullptr ? bin : "") / "kelo_crash_processor";
    }

    //! \return the arguments of "run --once" on this site with \p signatureProgram.
    std::vector<std::string> runOnce(const std::filesystem::path& signatureProgram) const {
        return {"run",         "--once",
                "--db",        m_postgres.conninfo(),
                "--dumps",     m_dumpStore.string(),
                "--signature", signatureProgram.string()};
    }

private:
    kelo::test::NginxOptions siteOptions(long maxDumpBytes, int port) {
        {
            PgConnection database(m_postgres.conninfo());
            database.execute(kelo::test::readFile(sourceDir() / "collector/schema.sql"));
        }
        std::filesystem::create_directories(m_dumpStore);
        // The password file as `openssl passwd -apr1` writes it, with a fixed salt.
        const auto hashed = kelo::test::ChildProcess::run(
            "openssl", {{"passwd", "-apr1", "-salt", "kelotest", kPassword}}, 10000);
        kelo::test::writeFile(m_area.path() / "htpasswd",
                              std::string(kUser) + ":" + hashed.standardOutput);

        const std::string fastcgi =
            "include /etc/nginx/fastcgi_params;\n"
            "fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;\n"
            "fastcgi_param KELO_COLLECTOR_DSN \"" +
            m_postgres.pdoDsn() +
            "\";\n"
            "fastcgi_param KELO_DUMP_STORE \"" +
            m_dumpStore.string() +
            "\";\n"
            "fastcgi_param KELO_MAX_DUMP_BYTES " +
            std::to_string(maxDumpBytes) +
            ";\n"
            "fastcgi_pass unix:" +
            m_php.socketPath().string() + ";\n";
        kelo::test::NginxOptions options;
        options.root = sourceDir() / "collector/www";
        options.port = port;
        options.clientMaxBodySize = std::to_string(maxDumpBytes + (1 << 20));
        options.serverConfig = "location = /crash_reporter/reporter.php {\n" + fastcgi + "}\n" +
                               "location /crashes/ {\n"
                               "  auth_basic \"Kelo crash reports\";\n"
                               "  auth_basic_user_file " +
                               (m_area.path() / "htpasswd").string() +
                               ";\n"
                               "  location ~ \\.php$ {\n" +
                               fastcgi +
                               "  }\n"
                               "}\n"
                               "location / { return 404; }\n";
        return options;
    }

    kelo::test::TempFolder m_area;
    std::filesystem::path m_dumpStore;
    kelo::test::PostgresServer m_postgres;
    kelo::test::PhpFpm m_php;
    kelo::test::NginxServer m_nginx;
};

} // namespace kelo::collector::test
