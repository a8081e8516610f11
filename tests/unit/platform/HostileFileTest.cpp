/*
 * Checks that readers and writers of files that may be replaced by planted entries neither block
 * nor write through them. For each file, a FIFO is created in its place and the call runs on
 * another thread. endsWithoutAWriter gives the call five seconds, then opens a writer to release a
 * blocked read and reports the hang. A second test replaces preferences.ini with a symbolic link
 * and checks that the write is refused.
 */
#include "kelo/platform/FileDigest.h"
#include "kelo/platform/FileSystem.h"
#include "kelo/platform/InstalledVersionStore.h"
#include "kelo/platform/ProductVersion.h"
#include "kelo/platform/ProfileFile.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kelo::platform;
using namespace std::chrono_literals;

namespace {

// Runs \p read; if it still waits after the guard time, a writer is opened on the FIFO so
// that the call (and the test) can end.
bool endsWithoutAWriter(const fs::path& fifo, const std::function<void()>& read) {
    // launch::async runs the read on its own thread, so a blocked open cannot stall this one.
    auto call = std::async(std::launch::async, read);
    if (call.wait_for(5s) == std::future_status::ready)
        return true;
    // A non-blocking write open of a FIFO succeeds only while a reader waits, which releases a
    // reader blocked in open; closing it then ends that read.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    // Waits for the released call, so the references its function captured stay valid until it
    // ends.
    call.wait();
    return false;
}

} // namespace

// Every file that a planted entry may replace: a FIFO in its place never hangs the reader.
TEST(HostileFiles, AFifoInPlaceOfAFileNeverHangsItsReader) {
    struct Case {
        const char* what;
        std::function<fs::path()> path;
        std::function<void(const std::string&)> read;
    };
    kelo::test::TempFolder folder;
    // The returned function captures folder by reference and name by value, so it must not outlive
    // folder.
    const auto inFolder = [&](const char* name) {
        return [&folder, name] { return folder.path() / name; };
    };
    const Case cases[] = {
        {"the file list", inFolder("mft_files.txt"),
         [](const std::string& p) { EXPECT_FALSE(readTextFile(p, 61440)); }},
        {"a staged file's digest", inFolder("staged.dat"),
         [](const std::string& p) { EXPECT_FALSE(regularFileDigest(p)); }},
        {"the client's version", inFolder("KeloTalk.exe"),
         [](const std::string& p) { EXPECT_EQ(fileProductVersion(p), ""); }},
        {"preferences.ini read", inFolder("preferences.ini"),
         [](const std::string& p) {
             // The default 7 must come back when the file cannot be read.
             EXPECT_EQ(profileInt("FaultSender", "RestartCount", 7, p), 7);
         }},
        {"preferences.ini written", inFolder("preferences.ini"),
         [](const std::string& p) {
             EXPECT_FALSE(writeProfileString("FaultSender", "RestartCount", "1", p));
         }},
        {"a crash dump", inFolder("20261212.dat"),
         [](const std::string& p) { EXPECT_FALSE(openOwnRegularFile(p)); }},
        {"the settings store", [] { return fs::path(installedVersionStorePath()); },
         [](const std::string&) { EXPECT_FALSE(readInstalledVersion()); }},
        {"the settings store written", [] { return fs::path(installedVersionStorePath()); },
         [](const std::string&) { EXPECT_FALSE(writeInstalledVersion("0,9,0,0190")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path fifo = c.path();
        fs::create_directories(fifo.parent_path());
        // Any earlier entry is removed so mkfifo can create the FIFO; it is removed again
        // afterwards so the next case starts clean.
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_TRUE(endsWithoutAWriter(fifo, [&] { c.read(fifo.string()); }));
        fs::remove(fifo);
    }
}

// preferences.ini may be replaced by a link to any of the user's files: the restart
// bookkeeping is never written through it.
TEST(HostileFiles, ALinkInPlaceOfPreferencesIsNeverWrittenThrough) {
    kelo::test::TempFolder folder;
    const fs::path secret = folder.path() / "authorized_keys";
    const fs::path link = folder.path() / "preferences.ini";
    kelo::test::writeFile(secret, "ssh-ed25519 AAAA user\n");
    // preferences.ini becomes a link to another file in the same folder.
    fs::create_symlink(secret, link);

    // The write is refused, the target keeps its content, the link is still a link, and the folder
    // holds just these two entries.
    EXPECT_FALSE(writeProfileString("FaultSender", "RestartCount", "1", link.string()));
    EXPECT_EQ(kelo::test::readFile(secret), "ssh-ed25519 AAAA user\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2)
        << "no temporary file left behind";
}
