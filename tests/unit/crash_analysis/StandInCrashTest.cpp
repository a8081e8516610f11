/*
 * Runs the real KeloTalk.exe program with --crash in a temporary install folder and checks that it
 * exits with code 3. It also checks that its handler started FaultSender.exe, here a shell script
 * that leaves a marker file, and wrote exactly one dump. The dump is then read directly, and the
 * kelo_minidump_signature tool is run on it twice. The first run has a symbols folder laid out by
 * build id and must name the functions. The second has no symbols and must give module@offset
 * places.
 */
#include "MinidumpReader.h"
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempInstallFolder.h"
#include "kelo/test/WaitUntil.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace fs = std::filesystem;
using kelo::test::ChildProcess;
using kelo::test::TempInstallFolder;

namespace {

// "0,9,0,0182" as a file version: "0.9.0.182".
std::string fileVersion(const std::string& productVersion) {
    // Each comma-separated field goes through stoul, which drops leading zeros (0182 becomes 182).
    // A field that is not a number makes stoul throw, and an empty input gives an empty version.
    std::istringstream fields(productVersion);
    std::string field;
    std::string version;
    while (std::getline(fields, field, ','))
        version += (version.empty() ? "" : ".") + std::to_string(std::stoul(field));
    return version;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream stream(text);
    // getline splits on '\n', and a trailing line break yields no empty last line.
    for (std::string line; std::getline(stream, line);)
        all.push_back(line);
    return all;
}

} // namespace

// The stand-in crashes for real; its handler writes a minidump and starts the reporter, and
// the dump, with the program's debug file found by its build id, names the faulting
// function and its callers.
TEST(StandInCrash, TheMinidumpOfARealCrashIsSignedByTheFaultingFunction) {
    TempInstallFolder install;
    const fs::path stub = install.copyProgram("KeloTalk.exe");
    // The script writes reporter.ran next to itself, so the test can see that the crash handler
    // launched the reporter.
    install.writeFile("FaultSender.exe",
                      "#!/bin/sh\necho started > \"$(dirname \"$0\")/reporter.ran\"\n");
    // owner_all includes execute permission, which the handler needs to start the script.
    fs::permissions(install.file("FaultSender.exe"), fs::perms::owner_all);

    const auto crash =
        ChildProcess::run(stub, install.processOptions({"--headless", "--crash"}), 20000);
    EXPECT_EQ(crash.exitCode, 3) << crash.standardError;
    // The reporter may start after the crashed process is gone, so the test polls for its marker
    // for up to 10 seconds.
    EXPECT_TRUE(kelo::test::waitUntil([&] { return install.exists("reporter.ran"); }, 10000));
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(install.file("dump")))
        dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1u);

    const std::vector<std::uint8_t> bytes =
        install.readBytes(fs::relative(dumps[0], install.path()));
    const auto reading = kelo::crash_analysis::readMinidump(bytes);
    ASSERT_TRUE(reading.dump) << reading.failure;
    ASSERT_FALSE(reading.dump->modules.empty());
    const auto& program = reading.dump->modules.front();
    EXPECT_EQ(program.path, stub.string());
    // At least 8 characters are required, because the debug path below splits the build id after
    // its first two characters.
    ASSERT_GE(program.buildId.size(), 8u);

    // The publisher keeps each release's debug files by build id.
    const fs::path symbols = install.file("symbols");
    // For example, a build id "abcdef12" maps to symbols/.build-id/ab/cdef12.debug.
    const fs::path debug = symbols / ".build-id" / program.buildId.substr(0, 2) /
                           (program.buildId.substr(2) + ".debug");
    fs::create_directories(debug.parent_path());
    // The program itself is copied in as its debug file, so the function names must come from the
    // program's own symbols.
    fs::copy_file(stub, debug);

    const fs::path signer = TempInstallFolder::binDir() / "kelo_minidump_signature";
    const auto named = ChildProcess::run(
        signer, {.arguments = {dumps[0].string(), "--symbols", symbols.string()}}, 60000);
    ASSERT_EQ(named.exitCode, 0) << named.standardError;
    const auto answer = lines(named.standardOutput);
    // Eight lines means the 4 fixed lines plus at least the 4 frames named in the signature.
    ASSERT_GE(answer.size(), 8u) << named.standardOutput;
    EXPECT_EQ(answer[0], "status ok");
    EXPECT_EQ(answer[1], "version " + fileVersion(KELO_STUB_VERSION));
    EXPECT_EQ(answer[2], "module KeloTalk.exe");
    // starts_with lets frames past main follow in the signature.
    EXPECT_TRUE(
        answer[3].starts_with("signature kelo::client_stub::writeDecodedSample(int*, int) | "
                              "kelo::client_stub::decodeVoicePacket(int) | "
                              "kelo::client_stub::mixVoiceChannels() | "
                              "kelo::client_stub::crashInVoiceEngine() | main"))
        << answer[3];
    EXPECT_TRUE(answer[4].starts_with(
        "frame 0 KeloTalk.exe!kelo::client_stub::writeDecodedSample(int*, int) (CrashSite.cpp:"))
        << answer[4];

    // Without debug files the same frames are places in the module.
    const auto placed = ChildProcess::run(signer, {.arguments = {dumps[0].string()}}, 60000);
    ASSERT_EQ(placed.exitCode, 0) << placed.standardError;
    const auto unnamed = lines(placed.standardOutput);
    ASSERT_GE(unnamed.size(), 5u);
    EXPECT_TRUE(unnamed[3].starts_with("signature KeloTalk.exe@0x")) << unnamed[3];
}
