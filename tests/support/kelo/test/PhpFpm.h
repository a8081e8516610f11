#pragma once

#include "kelo/test/ChildProcess.h"
#include "kelo/test/TempFolder.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace kelo::test {

struct PhpFpmOptions {
    //! Extra php.ini settings (name → value), e.g. {"upload_max_filesize", "1M"}. By default
    //! uploads and POST bodies up to 512 MiB are accepted.
    std::map<std::string, std::string> iniSettings{};
};

//! A real php-fpm (Debian package php-fpm) in the foreground with its own configuration,
//! listening on a unix socket in a temporary folder, for NginxServer's fastcgi_pass.
//! Stops in the destructor.
class PhpFpm {
public:
    //! Starts php-fpm and waits until its socket accepts connections.
    //! \throw std::runtime_error when php-fpm is missing or does not come up (with its log).
    explicit PhpFpm(PhpFpmOptions options = {});
    ~PhpFpm();
    PhpFpm(const PhpFpm&) = delete;
    PhpFpm& operator=(const PhpFpm&) = delete;

    //! \return The socket to pass requests to (nginx: "fastcgi_pass unix:" + socketPath()).
    const std::filesystem::path& socketPath() const { return socket_; }

    //! \return php-fpm's own log and what the PHP scripts logged, so far.
    std::string errorLog() const;

    //! \return The php-fpm program in use: the newest /usr/sbin/php-fpm*.
    //! \throw std::runtime_error when there is none.
    static std::filesystem::path program();

    //! Stops php-fpm; the destructor does it too.
    void stop();

private:
    TempFolder folder_;
    std::unique_ptr<TempFolder> socketFolder_;
    std::filesystem::path socket_;
    std::unique_ptr<ChildProcess> process_;
};

} // namespace kelo::test
