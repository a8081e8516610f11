#pragma once

#include "kelo/test/ChildProcess.h"
#include "kelo/test/HttpExchange.h"

#include <filesystem>
#include <string>

namespace kelo::publisher::test {

//! A real nginx running the configuration the publisher generated in a publish output folder,
//! on a free loopback port; stopped when it goes.
class PublishedSite {
public:
    //! Starts nginx with \p outFolder's nginx/nginx.conf, which serves on \p port.
    //! \throw std::runtime_error when nginx is missing or does not listen in time.
    PublishedSite(const std::filesystem::path& outFolder, int port);
    ~PublishedSite();
    PublishedSite(const PublishedSite&) = delete;
    PublishedSite& operator=(const PublishedSite&) = delete;

    //! \return nginx's whole answer to a GET of \p target.
    kelo::test::HttpResponse get(const std::string& target) const;

private:
    int port_;
    kelo::test::ChildProcess server_;
};

} // namespace kelo::publisher::test
