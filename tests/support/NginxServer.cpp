/*
 * Runs a private nginx for tests. The constructor writes a configuration into a temporary folder,
 * starts nginx in the foreground as a child process and waits until it serves. When a chosen free
 * port was taken meanwhile, it retries on a new one. The configuration logs each request as
 * status, method and URI separated by tabs, which requests parses back from access.log, and with
 * an attached PhpFpm it forwards .php requests to that socket. stop ends the process and runs at
 * the latest in the destructor.
 */
#include "kelo/test/NginxServer.h"

#include "kelo/test/Executable.h"
#include "kelo/test/Files.h"
#include "kelo/test/PhpFpm.h"
#include "kelo/test/Ports.h"

#include <chrono>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kelo::test {

namespace {

constexpr int startTimeoutMs = 10000;
constexpr int stopTimeoutMs = 5000;

// nginx takes double-quoted strings with backslash escapes.
std::string quoted(const std::filesystem::path& path) {
    std::string result = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '\\') {
            result += '\\';
        }
        result += c;
    }
    return result + "\"";
}

// As root, nginx's workers would drop to "nobody" and could not read a root-owned served
// folder, so they keep the user the test runs as.
std::string userDirective() {
    if (geteuid() != 0) {
        return {};
    }
    const passwd* user = getpwuid(geteuid());
    const group* group = getgrgid(getegid());
    if (user == nullptr || group == nullptr) {
        // If the names cannot be looked up, the workers stay root.
        return "user root;\n";
    }
    return "user " + std::string(user->pw_name) + " " + group->gr_name + ";\n";
}

std::string configuration(const NginxOptions& options, const std::filesystem::path& folder,
                          const std::filesystem::path& root, int port) {
    // TLS is on only when both certificate and key are given; the constructor applies the same
    // rule for baseUrl.
    const bool tls = !options.tlsCertificate.empty() && !options.tlsKey.empty();
    std::ostringstream text;
    // daemon off keeps the master process in the foreground, so the ChildProcess tracks nginx
    // itself.
    text << "daemon off;\n"
         << "master_process on;\n"
         << "worker_processes 1;\n"
         << userDirective() << "pid " << quoted(folder / "nginx.pid") << ";\n"
         << "error_log " << quoted(folder / "error.log") << " notice;\n"
         << "events { worker_connections 256; }\n"
         << "http {\n";
    std::error_code error;
    // mime.types is included only where the system has it; the default type covers everything
    // else.
    if (std::filesystem::is_regular_file("/etc/nginx/mime.types", error)) {
        text << "    include /etc/nginx/mime.types;\n";
    }
    text << "    default_type application/octet-stream;\n";
    // Every temporary path points into the test folder, so nginx needs no writable system folders.
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        text << "    " << kind << "_temp_path " << quoted(folder / (std::string(kind) + "_temp"))
             << ";\n";
    }
    // Tab-separated and unescaped, so the URI comes back byte for byte; a request line
    // cannot hold a line break.
    text << "    log_format kelo escape=none '$status\\t$request_method\\t$request_uri';\n"
         << "    access_log " << quoted(folder / "access.log") << " kelo;\n"
         << "    client_max_body_size " << options.clientMaxBodySize << ";\n"
         << options.httpConfig << "\n"
         << "    server {\n"
         << "        listen 127.0.0.1:" << port << (tls ? " ssl" : "") << ";\n"
         << "        server_name localhost;\n"
         << "        root " << quoted(root) << ";\n";
    if (tls) {
        text << "        ssl_certificate " << quoted(options.tlsCertificate) << ";\n"
             << "        ssl_certificate_key " << quoted(options.tlsKey) << ";\n";
    }
    if (options.php != nullptr) {
        // try_files answers 404 for a missing script before anything reaches php-fpm.
        text << "        location ~ \\.php$ {\n"
             << "            try_files $uri =404;\n"
             << "            include /etc/nginx/fastcgi_params;\n"
             << "            fastcgi_param SCRIPT_FILENAME $document_root$fastcgi_script_name;\n"
             << "            fastcgi_pass " << quoted("unix:" + options.php->socketPath().string())
             << ";\n"
             << "        }\n";
    }
    // serverConfig goes inside the server block after the PHP location, while httpConfig went in
    // at the http level above.
    text << options.serverConfig << "\n"
         << "    }\n"
         << "}\n";
    return text.str();
}

// A log that does not exist yet reads as empty instead of throwing.
std::string readIfPresent(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::exists(file, error) ? readFile(file) : std::string();
}

} // namespace

NginxServer::NginxServer(NginxOptions options)
    : folder_("kelo-nginx"), tls_(!options.tlsCertificate.empty() && !options.tlsKey.empty()) {
    const std::filesystem::path nginx = requireExecutable("/usr/sbin/nginx", "nginx-light");
    // Workers that run as another user must reach the temporary folders.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
    std::filesystem::path root = options.root;
    if (root.empty()) {
        root = folder_.path() / "www";
        std::filesystem::create_directory(root);
    }
    // An absolute root does not depend on nginx's prefix or on the test's working directory.
    root = std::filesystem::absolute(root);
    if (options.port != 0) {
        port_ = options.port;
        // A fixed port gets no retries. A taken port is an error whether it is noticed before
        // starting or by nginx itself.
        if (!portIsFree(port_)) {
            throw std::runtime_error("nginx cannot listen on 127.0.0.1:" + std::to_string(port_) +
                                     ": the port is in use");
        }
        if (!start(nginx, options, root)) {
            throw std::runtime_error("nginx cannot listen on 127.0.0.1:" + std::to_string(port_) +
                                     ": the port is in use");
        }
        return;
    }
    // A free port can be taken by someone else before nginx binds it: then try another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // freeLoopbackPort closes its probe socket before nginx binds, leaving the gap this loop
        // covers.
        port_ = freeLoopbackPort();
        if (start(nginx, options, root)) {
            return;
        }
    }
    throw std::runtime_error("nginx found no free loopback port in three attempts");
}

bool NginxServer::start(const std::filesystem::path& nginx, const NginxOptions& options,
                        const std::filesystem::path& root) {
    const std::filesystem::path config = folder_.path() / "nginx.conf";
    const std::filesystem::path log = folder_.path() / "error.log";
    // Each attempt rewrites the configuration for the current port and empties both logs, so a
    // start notice or address error from an earlier attempt is not read again.
    writeFile(config, configuration(options, folder_.path(), root, port_));
    writeFile(folder_.path() / "access.log", "");
    writeFile(log, "");

    ChildProcessOptions processOptions;
    // -p sets the prefix to the folder and -c the configuration. -e sets the error log used before
    // the configuration is read.
    processOptions.arguments = {"-p",        folder_.path().string(), "-c", config.string(), "-e",
                                log.string()};
    processOptions.stdoutFile = folder_.path() / "stdout.txt";
    processOptions.stderrFile = folder_.path() / "stderr.txt";
    process_ = std::make_unique<ChildProcess>(nginx, std::move(processOptions));

    // Workers start only once every listening socket is bound, so this notice (and not merely
    // a port that accepts, which another server could hold) says nginx is up.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    while (errorLog().find("start worker process") == std::string::npos ||
           !waitForPort(port_, 100)) {
        const std::string text = errorLog() + process_->standardError();
        // Another program holds the port: this nginx is stopped and the caller picks another port
        // or reports the clash.
        if (text.find("Address already in use") != std::string::npos) {
            stop();
            return false;
        }
        // An exited process or the deadline ends waiting, with the collected log text in the
        // exception.
        if (!process_->isRunning() || std::chrono::steady_clock::now() >= deadline) {
            stop();
            throw std::runtime_error("nginx did not start on 127.0.0.1:" + std::to_string(port_) +
                                     ":\n" + text);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

NginxServer::~NginxServer() {
    stop();
}

std::string NginxServer::hostPort() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string NginxServer::baseUrl() const {
    return (tls_ ? "https://" : "http://") + hostPort();
}

std::vector<NginxRequest> NginxServer::requests() const {
    std::vector<NginxRequest> result;
    std::istringstream log(readIfPresent(folder_.path() / "access.log"));
    std::string line;
    while (std::getline(log, line)) {
        const auto first = line.find('\t');
        // With no first tab, find starts at npos and finds nothing, so the line is skipped.
        const auto second = line.find('\t', first == std::string::npos ? first : first + 1);
        if (second == std::string::npos) {
            continue;
        }
        NginxRequest request;
        request.status = std::atoi(line.substr(0, first).c_str());
        request.method = line.substr(first + 1, second - first - 1);
        request.uri = line.substr(second + 1);
        result.push_back(std::move(request));
    }
    return result;
}

// Rereads and reparses the whole log every 20 ms until it holds at least count entries or the time
// runs out.
bool NginxServer::waitForRequests(std::size_t count, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (requests().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> NginxServer::requestedPaths() const {
    std::vector<std::string> result;
    for (NginxRequest& request : requests()) {
        result.push_back(std::move(request.uri));
    }
    return result;
}

std::string NginxServer::errorLog() const {
    return readIfPresent(folder_.path() / "error.log");
}

void NginxServer::stop() {
    // A second call does nothing because process_ is already empty.
    if (process_) {
        process_->terminate(stopTimeoutMs);
        process_.reset();
    }
}

} // namespace kelo::test
