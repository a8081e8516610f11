#pragma once

#include "kelo/test/ChildProcess.h"
#include "kelo/test/TempFolder.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kelo::test {

//! A real PostgreSQL (Debian package postgresql) with a fresh cluster in a temporary folder,
//! reachable only through a unix socket in that folder; user "kelo", trusted. PostgreSQL
//! refuses to run as root, so a test run as root (as CI does) runs it as "nobody".
//! Stops in the destructor.
class PostgresServer {
public:
    //! Makes the cluster and starts the server.
    //! \throw std::runtime_error when PostgreSQL is missing or does not come up (with its log).
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    //! \return a libpq connection string for the database "postgres" as "kelo".
    std::string conninfo() const;
    //! \return the same as a PDO DSN.
    std::string pdoDsn() const;
    //! \return the folder holding the server's socket.
    const std::filesystem::path& socketFolder() const { return folder_.path(); }

    //! Stops the server at once (clients are disconnected), keeping its data.
    void stop();
    //! Starts the stopped server again and waits until it takes connections.
    void start();
    //! \return the server's log so far.
    std::string log() const;

private:
    //! \return \p program's path in the newest PostgreSQL's own folder.
    static std::filesystem::path tool(const std::string& program);
    ChildProcessOptions asServerUser(const std::filesystem::path& program,
                                     std::vector<std::string> arguments) const;

    TempFolder folder_;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace kelo::test
