#pragma once

#include "kelo/test/ChildProcess.h"
#include "kelo/test/TempFolder.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelo::test {

class PhpFpm;

struct NginxOptions {
    std::filesystem::path root{}; //!< the folder served at "/"
    int port = 0;                 //!< 0: a free loopback port
    //! Extra text inside the server block, e.g.
    //! `location = /auto_update_new.php { return 200 "false"; }`.
    std::string serverConfig{};
    //! Extra text inside the http block.
    std::string httpConfig{};
    //! When set, "*.php" below the root runs through this php-fpm.
    const PhpFpm* php = nullptr;
    //! nginx's client_max_body_size; "0" accepts bodies of any size.
    std::string clientMaxBodySize = "0";
    //! When both are set, the server speaks HTTPS with this certificate and key (PEM).
    std::filesystem::path tlsCertificate{};
    std::filesystem::path tlsKey{};
};

//! One request as nginx's access log records it.
struct NginxRequest {
    std::string method{};
    std::string uri{}; //!< as the client sent it, with the query
    int status = 0;
};

//! A real nginx (Debian package nginx-light, /usr/sbin/nginx) in the foreground on
//! 127.0.0.1:port, with its own prefix, configuration, pid file, logs and temporary folders.
//! Stops in the destructor.
class NginxServer {
public:
    //! Starts nginx and waits until it accepts connections.
    //! \throw std::runtime_error when nginx is missing, the port is taken or nginx does not
    //! come up (with its error log).
    explicit NginxServer(NginxOptions options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int port() const { return port_; }
    //! \return "127.0.0.1:<port>".
    std::string hostPort() const;
    //! \return "http://127.0.0.1:<port>", or "https://..." for a server with a certificate.
    std::string baseUrl() const;

    //! \return The answered requests so far, oldest first (nginx logs a request once it has
    //! answered it).
    std::vector<NginxRequest> requests() const;
    //! Waits at most `timeoutMs` until requests() holds `count` requests; nginx logs a request
    //! only after its answer has gone out, so a client may see the answer first.
    //! \return Whether it does.
    bool waitForRequests(std::size_t count, int timeoutMs) const;
    //! \return The URIs of requests(), as the clients sent them.
    std::vector<std::string> requestedPaths() const;
    //! \return nginx's error log so far.
    std::string errorLog() const;

    //! Stops nginx; the destructor does it too.
    void stop();

private:
    //! \return false when the port turned out to be taken.
    bool start(const std::filesystem::path& nginx, const NginxOptions& options,
               const std::filesystem::path& root);

    TempFolder folder_;
    int port_ = 0;
    bool tls_ = false;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace kelo::test
