#include "kelo/platform/UploadSession.h"

#include "WideText.h"

#include <windows.h>

#include <wininet.h>

namespace kelo::platform {

namespace {

// The crash report's steps map one to one onto WinINet's: InternetOpen, InternetConnect,
// HttpOpenRequest, HttpSendRequestEx, InternetWriteFile, HttpEndRequest.
class WinInetUploadSession final : public UploadSession {
public:
    explicit WinInetUploadSession(const UploadTimeouts& timeouts) : timeouts_(timeouts) {}
    ~WinInetUploadSession() override { close(); }

    bool open(const std::string& userAgent) override {
        if (session_ != nullptr)
            return false;
        session_ = ::InternetOpenW(detail::utf8ToWide(userAgent).c_str(),
                                   INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
        if (session_ == nullptr)
            return false;
        // Every upload ends, however the server behaves: the connection is made in time, and
        // a send or a receive that stalls ends the request.
        setTimeout(INTERNET_OPTION_CONNECT_TIMEOUT, timeouts_.connectMs);
        setTimeout(INTERNET_OPTION_SEND_TIMEOUT, timeouts_.stallMs);
        setTimeout(INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts_.stallMs);
        return true;
    }

    bool connect(const std::string& host, std::uint16_t port, bool tls) override {
        if (session_ == nullptr || connection_ != nullptr || host.empty() || port == 0)
            return false;
        connection_ = ::InternetConnectW(session_, detail::utf8ToWide(host).c_str(), port, nullptr,
                                         nullptr, INTERNET_SERVICE_HTTP, 0, 0);
        tls_ = tls;
        return connection_ != nullptr;
    }

    bool openRequest(const std::string& method, const std::string& path) override {
        if (connection_ == nullptr || request_ != nullptr || path.empty() || path.front() != '/')
            return false;
        // Certificates are checked: no INTERNET_FLAG_IGNORE_CERT_* flag.
        const DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | (tls_ ? INTERNET_FLAG_SECURE : 0);
        request_ = ::HttpOpenRequestW(connection_, detail::utf8ToWide(method).c_str(),
                                      detail::utf8ToWide(path).c_str(), nullptr, nullptr, nullptr,
                                      flags, 0);
        return request_ != nullptr;
    }

    bool start(const std::string& headers, std::uint32_t totalLength) override {
        if (request_ == nullptr || started_)
            return false;
        const std::wstring wideHeaders = detail::utf8ToWide(headers);
        INTERNET_BUFFERSW buffers{};
        buffers.dwStructSize = sizeof buffers;
        buffers.lpcszHeader = wideHeaders.c_str();
        buffers.dwHeadersLength = static_cast<DWORD>(wideHeaders.size());
        buffers.dwHeadersTotal = buffers.dwHeadersLength;
        buffers.dwBufferTotal = totalLength;
        if (!::HttpSendRequestExW(request_, &buffers, nullptr, 0, 0))
            return false;
        started_ = true;
        bodyLeft_ = totalLength;
        return true;
    }

    bool write(const void* data, std::size_t size) override {
        // More than the announced length would run into the next request on the connection.
        if (!started_ || size > bodyLeft_)
            return false;
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            DWORD written = 0;
            if (!::InternetWriteFile(request_, bytes, static_cast<DWORD>(size), &written) ||
                written == 0)
                return false;
            bytes += written;
            size -= written;
            bodyLeft_ -= written;
        }
        return true;
    }

    bool end() override {
        // A body cut short is no complete request, whatever the server answers.
        if (!started_ || bodyLeft_ != 0)
            return false;
        return ::HttpEndRequestW(request_, nullptr, 0, 0) != FALSE;
    }

    void close() override {
        for (HINTERNET* handle : {&request_, &connection_, &session_}) {
            if (*handle != nullptr) {
                ::InternetCloseHandle(*handle);
                *handle = nullptr;
            }
        }
        started_ = false;
    }

private:
    void setTimeout(DWORD option, int milliseconds) {
        DWORD value = static_cast<DWORD>(milliseconds);
        ::InternetSetOptionW(session_, option, &value, sizeof value);
    }

    UploadTimeouts timeouts_;
    HINTERNET session_ = nullptr;
    HINTERNET connection_ = nullptr;
    HINTERNET request_ = nullptr;
    bool tls_ = false;
    bool started_ = false;
    std::uint32_t bodyLeft_ = 0;
};

} // namespace

std::unique_ptr<UploadSession> UploadSession::create(const UploadTimeouts& timeouts) {
    return std::make_unique<WinInetUploadSession>(timeouts);
}

} // namespace kelo::platform
