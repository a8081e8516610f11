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

    // Writes a dump into "dump" and starts FaultSender.exe, as a client does when it
    // crashes. \return the dump's path, empty when it could not be written.
    QString simulateCrash() const;

private:
    QString writeDump() const;

    QString installFolder_;
    QString version_;
};

} // namespace kelo::client_stub
