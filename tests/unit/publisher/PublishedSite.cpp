/*
 * Starts nginx as a child process on the configuration a publish wrote into an output folder,
 * waits until it listens, and sends GET requests to it for tests. The destructor stops it. port_
 * is set before server_ starts. The constructor throws if the port does not open within the wait.
 */
#include "PublishedSite.h"

#include "kelo/test/Executable.h"
#include "kelo/test/Ports.h"

#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelo::publisher::test {

namespace {

kelo::test::ChildProcessOptions nginxOptions(const fs::path& outFolder) {
    // As root the workers would run as another user, who cannot enter the private test folder.
    std::string globals = "daemon off;";
    // An effective user id of 0 means the test runs as root, and only then is the user directive
    // added.
    if (::geteuid() == 0)
        globals += " user root;";
    kelo::test::ChildProcessOptions run;
    run.arguments = {"-p", (outFolder / "nginx").string(),
                     "-c", (outFolder / "nginx/nginx.conf").string(),
                     "-e", (outFolder / "nginx/error.log").string(),
                     "-g", globals};
    return run;
}

} // namespace

PublishedSite::PublishedSite(const fs::path& outFolder, int port)
    : port_(port), server_(kelo::test::requireExecutable("/usr/sbin/nginx", "nginx-light"),
                           nginxOptions(outFolder)) {
    // On a timeout, nginx's captured standard error goes into the exception message, so the cause
    // shows in the test output.
    if (!kelo::test::waitForPort(port, 10000))
        throw std::runtime_error("nginx does not listen: " + server_.standardError());
}

PublishedSite::~PublishedSite() {
    server_.terminate(5000);
}

kelo::test::HttpResponse PublishedSite::get(const std::string& target) const {
    return kelo::test::httpExchange(port_, kelo::test::httpGetRequest(target, port_));
}

} // namespace kelo::publisher::test
