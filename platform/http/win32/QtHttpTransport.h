#pragma once

#include "kelo/platform/HttpTransport.h"

#include <QNetworkAccessManager>

namespace kelo::platform {

//! HTTP on Qt Network: its pool keeps connectionsPerServer connections to a server (Qt's own
//! number) and pipelines requests sent ahead on them.
class QtHttpTransport final : public HttpTransport {
public:
    explicit QtHttpTransport(const HttpTransportSettings& settings);

    std::unique_ptr<HttpTransfer> get(const HttpRequest& request,
                                      HttpTransfer::Events events) override;
    void openConnections(const std::string& url, int count) override;

private:
    QNetworkAccessManager manager;
};

} // namespace kelo::platform
