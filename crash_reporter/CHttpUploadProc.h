#pragma once

#include "DumpFile.h"
#include "PostTarget.h"
#include "ServerAddress.h"

#include "kelo/platform/UploadSession.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kelo::crash {

//! The upload worker: sends one crash report (account, description, console log and at
//! most one dump file) as one multipart POST on a thread of its own, and posts its stages,
//! its progress and its end to the dialog. Once cancelled it posts nothing more and ends
//! at its next checkpoint.
//!
//! Lifetime: created not running, its fields filled, then Start(). The thread keeps the
//! worker alive until it ends, and WaitForEnd() can be called on it at any time after.
class CHttpUploadProc : public std::enable_shared_from_this<CHttpUploadProc> {
public:
    using SessionFactory = std::function<std::unique_ptr<platform::UploadSession>()>;

    static constexpr const char* kUserAgent = "Kelo Crash Reporter";
    static constexpr const char* kPostPath = "/crash_reporter/reporter.php";
    static constexpr std::size_t kChunkSize = 1024;

    //! \return a worker that is not running yet. \p createSession makes the HTTP session
    //! (by default the platform's, with its default timeouts); \p server is where it posts.
    static std::shared_ptr<CHttpUploadProc> Create(SessionFactory createSession = {},
                                                   ServerAddress server = crashReportServer());

    // Filled by the dialog between creation and Start(); texts in the local 8-bit encoding.
    std::string m_szDumpPath; //!< full path of the dump to send; empty when none
    std::shared_ptr<PostTarget> m_hNotifyWnd;
    std::uint32_t m_nNotifyMsg = 0;
    std::string m_szAccount;     //!< sent as "passport"
    std::string m_szDescription; //!< sent as "crashDesc"
    std::string m_szConsoleLog;  //!< sent as "console_log"
    bool m_bHasDump = false;

    //! Starts the thread that runs RunUpload() once. Only the first call does anything.
    void Start();
    //! \return true when the thread has ended (or never started) within \p limit.
    bool WaitForEnd(std::chrono::milliseconds limit);

    //! Holds the worker still: it starts no further step and posts nothing until LetGo().
    //! Never touches the cancel lock. Calls nest.
    void HoldStill();
    void LetGo();

    //! Thread-safe; the cancel flag is read and written under its own lock only.
    bool IsCancelled() const;
    void Cancel();
    //! Posts (code, value) to the dialog unless cancelled.
    void PostStatus(std::int32_t code, std::int32_t value);

    //! The whole upload. \return 1 on success, 0 on failure or cancel (1 for a cancel
    //! before the network steps).
    int RunUpload();
    //! Sends the body with the dump \p file. \return true when the request completed.
    bool SendWithFile(platform::UploadSession& request, DumpFile& file);
    //! Sends the body without a file. \return true when the request completed.
    bool SendFieldsOnly(platform::UploadSession& request);

    //! \return the stage or failure text of \p code, empty for any other code.
    static std::string StatusText(std::int32_t code);
    //! \return the progress while the file is sent: 10 plus the share of \p sent in
    //! \p total out of 80, never beyond 90, even when the total wrapped at 4 GiB.
    static int FileProgress(std::uint64_t sent, std::uint32_t total);

    // The request's texts, built with the boundary in use.
    const std::string& GetBoundary() const { return m_strBoundary; }
    std::string MakeHeaders() const;
    std::string MakeField(const std::string& name, const std::string& value) const;
    std::string MakeFileHead(const std::string& fileName) const;
    std::string MakeFieldsBody() const;
    std::string MakeTail() const;

    //! Chooses the boundary for a body with the texts and, when given, the whole \p file
    //! (read from its first byte). \return false when cancelled meanwhile, on a read error,
    //! or when no candidate is free.
    bool ChooseBoundary(DumpFile* file);

private:
    CHttpUploadProc(SessionFactory createSession, ServerAddress server);

    void PassGate();
    //! Posts a progress value only when it differs from the last one posted.
    void PostProgress(int percent);
    bool WritePiece(platform::UploadSession& request, const void* data, std::size_t size);
    //! Posts \p stage, sends the headers for a body of \p total bytes and the body's first
    //! piece \p head. \return true when both went out. A failed write posts \p writeFailure.
    bool StartBody(platform::UploadSession& request, std::int32_t stage, std::uint32_t total,
                   const std::string& head, std::int32_t writeFailure);
    //! Writes the closing boundary and waits for the answer; \return true when the server
    //! answered. A failed write posts \p writeFailure.
    bool SendTailAndWait(platform::UploadSession& request, const std::string& tail,
                         std::int32_t writeFailure);

    SessionFactory m_createSession;
    ServerAddress m_server;
    std::string m_strBoundary;
    int m_nLastProgress = -1;

    mutable std::mutex m_csLock; // guards m_bCancelled only
    bool m_bCancelled = false;

    std::mutex m_gateLock;
    std::condition_variable m_gateOpened;
    int m_nHolds = 0;

    std::mutex m_lifeLock;
    std::condition_variable m_ended;
    bool m_bStarted = false;
    bool m_bEnded = false;
};

} // namespace kelo::crash
