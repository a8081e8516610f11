#pragma once

#include <QString>

namespace kelo::client_stub {

// The traces a client leaves that the companion programs and the tests look at.
class KeloTalkStub {
public:
    // Exit code after a simulated crash.
    static constexpr int crashExitCode = 3;

    // \p executablePath is the stand-in's own file; its folder is the installation folder.
    explicit KeloTalkStub(const QString& executablePath);

    // The version the executable carries (empty when it carries none).
    const QString& version() const { return version_; }
    const QString& installFolder() const { return installFolder_; }

    // Appends "time<TAB>version<TAB>working folder" to KeloTalk.starts.
    bool recordStart() const;

    // Makes a crash write a minidump into "dump", start FaultSender.exe and end the
    // process with crashExitCode, as a client does. \return false when it could not.
    bool installCrashHandler() const;

private:
    QString installFolder_;
    QString version_;
};

} // namespace kelo::client_stub
