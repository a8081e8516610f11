#include "kelo/platform/UploadSession.h"

#include "DeadlineCaller.h"
#include "WideText.h"

#include <windows.h>

#include <wininet.h>

#include <chrono>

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
        deadline_ = DeadlineCaller::Clock::now() + std::chrono::milliseconds(timeouts_.totalMs);
        const std::wstring wideHeaders = detail::utf8ToWide(headers);
        if (!bounded([request = request_, wideHeaders, totalLength] {
                INTERNET_BUFFERSW buffers{};
                buffers.dwStructSize = sizeof buffers;
                buffers.lpcszHeader = wideHeaders.c_str();
                buffers.dwHeadersLength = static_cast<DWORD>(wideHeaders.size());
                buffers.dwHeadersTotal = buffers.dwHeadersLength;
                buffers.dwBufferTotal = totalLength;
                return ::HttpSendRequestExW(request, &buffers, nullptr, 0, 0) != FALSE;
            }))
            return false;
        started_ = true;
        bodyLeft_ = totalLength;
        return true;
    }

    bool write(const void* data, std::size_t size) override {
        // More than the announced length would run into the next request on the connection.
        if (!started_ || size > bodyLeft_)
            return false;
        // The piece is the call's own: a call left at the deadline may still read it.
        std::string piece(static_cast<const char*>(data), size);
        if (!bounded([request = request_, piece = std::move(piece)] {
                const char* bytes = piece.data();
                std::size_t left = piece.size();
                while (left > 0) {
                    DWORD written = 0;
                    if (!::InternetWriteFile(request, bytes, static_cast<DWORD>(left), &written) ||
                        written == 0)
                        return false;
                    bytes += written;
                    left -= written;
                }
                return true;
            }))
            return false;
        bodyLeft_ -= static_cast<std::uint32_t>(size);
        return true;
    }

    bool end() override {
        // A body cut short is no complete request, whatever the server answers.
        if (!started_ || bodyLeft_ != 0)
            return false;
        return bounded(
            [request = request_] { return ::HttpEndRequestW(request, nullptr, 0, 0) != FALSE; });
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
    using DeadlineCaller = detail::DeadlineCaller;

    // WinINet limits each send and receive but not the whole request: a server that
    // trickles its answer keeps every receive alive. Each blocking call of the request
    // therefore runs against the request's deadline; at the deadline the request's handle
    // is closed, which ends the call on Windows, and the call is left to end on its own
    // where it does not.
    bool bounded(std::function<bool()> call) {
        if (request_ == nullptr)
            return false;
        if (const std::optional<bool> result = caller_.run(std::move(call), deadline_))
            return *result;
        ::InternetCloseHandle(request_);
        request_ = nullptr;
        return false;
    }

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
    DeadlineCaller::Clock::time_point deadline_{};
    DeadlineCaller caller_;
};

} // namespace

std::unique_ptr<UploadSession> UploadSession::create(const UploadTimeouts& timeouts) {
    return std::make_unique<WinInetUploadSession>(timeouts);
}

} // namespace kelo::platform
