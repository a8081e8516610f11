// The two Debian packages, made by cpack from the built tree, as a packager would get them.
#include "kelo/test/ChildProcess.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using kelo::test::ChildProcess;
using kelo::test::readFile;

namespace {

// Passes only the arguments through ChildProcessOptions and returns whatever ChildProcess::run
// reports; the 60 s default suits dpkg-deb, zcat and file, while cpack and lintian are given
// 240000 ms.
ChildProcess::Result run(const fs::path& program, std::vector<std::string> arguments,
                         int timeoutMs = 60000) {
    kelo::test::ChildProcessOptions options;
    options.arguments = std::move(arguments);
    return ChildProcess::run(program, options, timeoutMs);
}

//! Makes both packages once for the whole suite.
class DebianPackages : public testing::Test {
protected:
    // Runs cpack once for the whole suite, into a folder that outlives each test, so every test
    // reads the same two packages; cpack's combined output is kept so that package() can show it
    // when a package is not found.
    static void SetUpTestSuite() {
        work = new kelo::test::TempFolder;
        const auto made =
            run(KELO_CPACK, {"--config", KELO_CPACK_CONFIG, "-B", work->path()}, 240000);
        cpackOutput = made.standardOutput + made.standardError;
        ASSERT_EQ(made.exitCode, 0) << cpackOutput;
    }
    // Frees the folder made in SetUpTestSuite and resets the pointer so that it cannot be freed
    // twice.
    static void TearDownTestSuite() {
        delete work;
        work = nullptr;
    }

    //! \return The package file whose name begins with `name`_.
    static fs::path package(const std::string& name) {
        // Takes the first entry, in the directory's own order, whose name starts with the package
        // name and an underscore and ends in .deb; the underscore keeps a name that only begins
        // with kelo-companions from matching.
        for (const auto& entry : fs::directory_iterator(work->path())) {
            const std::string file = entry.path().filename().string();
            if (file.starts_with(name + "_") && file.ends_with(".deb"))
                return entry.path();
        }
        // A non-fatal failure: the test goes on with an empty path, which every caller checks with
        // ASSERT_FALSE(deb.empty()) before using it.
        ADD_FAILURE() << "no package " << name << " in:\n" << cpackOutput;
        return {};
    }

    // Returns dpkg-deb's standard output even when it failed, after recording a non-fatal failure
    // with its error text; a --field answer keeps its trailing newline, which callers compare
    // against or strip.
    static std::string dpkgDeb(std::vector<std::string> arguments) {
        const auto result = run("dpkg-deb", std::move(arguments));
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        return result.standardOutput;
    }

    // dpkg-deb --contents prints each member as a tar listing line ending in ./path, so
    // /usr/bin/kelo_publish counts as listed only when " ./usr/bin/kelo_publish" ends a line; a
    // longer path ending in the same text has no space before its dot and does not match.
    static bool lists(const std::string& contents, const std::string& path) {
        return contents.find(" ." + path + "\n") != std::string::npos;
    }

    // Held by pointer so it is made in SetUpTestSuite and lives until TearDownTestSuite instead of
    // being made per test.
    static kelo::test::TempFolder* work;
    static std::string cpackOutput;
};

kelo::test::TempFolder* DebianPackages::work = nullptr;
std::string DebianPackages::cpackOutput;

TEST_F(DebianPackages, CompanionsHoldTheThreeProgramsAndTheEnglishTranslation) {
    const fs::path deb = package("kelo-companions");
    ASSERT_FALSE(deb.empty());
    const std::string contents = dpkgDeb({"--contents", deb});
    const std::string folder = KELO_COMPANIONS_DIR;
    for (const char* file :
         {"/StartKelo.exe", "/mftapply.exe", "/FaultSender.exe", "/translation/Kelo_en.qm"})
        EXPECT_TRUE(lists(contents, folder + file)) << file << " missing from\n" << contents;
    // The road to a copy that updates itself, with its manual page.
    for (const char* file :
         {"/usr/bin/kelo-install-for-user", "/usr/share/man/man1/kelo-install-for-user.1.gz"})
        EXPECT_TRUE(lists(contents, file)) << file << " missing from\n" << contents;
    // Neither the publisher nor the client program may appear anywhere in this package's listing.
    EXPECT_EQ(contents.find("kelo_publish"), std::string::npos) << contents;
    EXPECT_EQ(contents.find("KeloTalk"), std::string::npos) << contents;
    EXPECT_EQ(dpkgDeb({"--field", deb, "Package"}), "kelo-companions\n");
    // dpkg-shlibdeps found the libraries the programs link, Qt among them.
    EXPECT_NE(dpkgDeb({"--field", deb, "Depends"}).find("libqt6widgets6"), std::string::npos);

    kelo::test::TempFolder root;
    dpkgDeb({"-x", deb, root.path()});
    // The folder constant starts with "/", and joining an absolute path would replace root.path(),
    // so substr(1) drops it to land below the unpacked root.
    const fs::path launcher = root.path() / folder.substr(1) / "StartKelo.exe";
    EXPECT_TRUE((fs::status(launcher).permissions() & fs::perms::owner_exec) != fs::perms::none);

    // The programs that take updates verify them with the build's public key (here the build
    // tree's test key), which they carry as its PEM text.
    std::string key = kelo::test::readFile(std::getenv("KELO_TEST_UPDATE_PUBLIC_KEY"));
    ASSERT_TRUE(key.starts_with("-----BEGIN PUBLIC KEY-----\n")) << key;
    // Keeps the first 64 characters after the header line, the first line of the PEM body, and
    // looks for exactly that text among each program's bytes.
    key = key.substr(key.find('\n') + 1, 64);
    for (const char* program : {"StartKelo.exe", "mftapply.exe"}) {
        const std::string bytes = kelo::test::readFile(root.path() / folder.substr(1) / program);
        EXPECT_NE(bytes.find(key), std::string::npos) << program << " carries no update key";
    }
}

TEST_F(DebianPackages, PublisherRunsFromTheUnpackedPackage) {
    const fs::path deb = package("kelo-publisher");
    ASSERT_FALSE(deb.empty());
    const std::string contents = dpkgDeb({"--contents", deb});
    EXPECT_TRUE(lists(contents, "/usr/bin/kelo_publish")) << contents;
    EXPECT_TRUE(lists(contents, "/usr/share/man/man1/kelo_publish.1.gz")) << contents;
    // No name ending in .exe may appear, which keeps the companion programs out of the publisher
    // package.
    EXPECT_EQ(contents.find(".exe"), std::string::npos) << contents;
    EXPECT_EQ(dpkgDeb({"--field", deb, "Package"}), "kelo-publisher\n");

    kelo::test::TempFolder root;
    dpkgDeb({"-x", deb, root.path()});
    // Runs straight from the unpacked tree, without installing, so the program must start from
    // wherever its files lie.
    const auto help = run(root.path() / "usr/bin/kelo_publish", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.standardOutput.starts_with("Usage: kelo_publish")) << help.standardOutput;

    // The manual page is made from the --help text: every option listed there is in it.
    const auto page =
        run("zcat", {(root.path() / "usr/share/man/man1/kelo_publish.1.gz").string()});
    ASSERT_EQ(page.exitCode, 0);
    // An option line of --help starts a line with two spaces and a long option; for "\n  --help
    // ..." the capture is --help.
    const std::regex optionLine(R"(\n  (--[a-z-]+))");
    int options = 0;
    for (std::sregex_iterator
             it(help.standardOutput.begin(), help.standardOutput.end(), optionLine),
         end;
         it != end; ++it, ++options) {
        // Manual pages write each hyphen as \-, so --help is searched for as \-\-help in the page
        // text.
        const std::string manForm = std::regex_replace((*it)[1].str(), std::regex("-"), "\\-");
        EXPECT_NE(page.standardOutput.find(manForm), std::string::npos) << manForm;
    }
    // At least seven matches, so an empty or reshaped --help text cannot pass by matching nothing.
    EXPECT_GE(options, 7);
}

// Debian's package checker finds nothing that is not overridden, and every override says why.
TEST_F(DebianPackages, LintianFindsNoErrorOrWarning) {
    for (const char* name : {"kelo-companions", "kelo-publisher"}) {
        const fs::path deb = package(name);
        ASSERT_FALSE(deb.empty());
        const auto checked =
            run("lintian", {"--fail-on", "error,warning", "--tag-display-limit", "0", deb}, 240000);
        EXPECT_EQ(checked.exitCode, 0) << name << ":\n"
                                       << checked.standardOutput << checked.standardError;
        // Besides the exit code, any error or warning line lintian printed fails the test.
        EXPECT_EQ(checked.standardOutput.find("E: "), std::string::npos) << checked.standardOutput;
        EXPECT_EQ(checked.standardOutput.find("W: "), std::string::npos) << checked.standardOutput;

        kelo::test::TempFolder root;
        dpkgDeb({"-x", deb, root.path()});
        const fs::path doc = root.path() / "usr/share/doc" / name;
        EXPECT_TRUE(readFile(doc / "copyright").find("All rights reserved.") != std::string::npos);
        // The changelog's latest entry is the package's version.
        std::string version = dpkgDeb({"--field", deb, "Version"});
        // Drops the newline that ends dpkg-deb's field output before the version is compared.
        version.pop_back();
        const auto changelog = run("zcat", {(doc / "changelog.Debian.gz").string()});
        EXPECT_TRUE(changelog.standardOutput.starts_with("kelo (" + version + ") "))
            << changelog.standardOutput;

        const fs::path overrides = root.path() / "usr/share/lintian/overrides" / name;
        // Each override follows a comment that gives its reason.
        std::istringstream lines(readFile(overrides));
        bool reasoned = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("#"))
                reasoned = true;
            else if (!line.empty()) {
                EXPECT_TRUE(reasoned) << "override without a reason: " << line;
                reasoned = false;
            }
        }
    }
}

// The control fields as `apt show` prints them: a short synopsis and a long description made
// of the text alone.
TEST_F(DebianPackages, DescriptionsReadCleanly) {
    for (const char* name : {"kelo-companions", "kelo-publisher"}) {
        const fs::path deb = package(name);
        ASSERT_FALSE(deb.empty());
        const std::string description = dpkgDeb({"--field", deb, "Description"});
        // The synopsis is the Description field's first line; the rest, starting at its newline,
        // is the long description.
        const std::string synopsis = description.substr(0, description.find('\n'));
        EXPECT_LE(synopsis.size(), 80u) << synopsis;
        std::istringstream lines(description.substr(synopsis.size()));
        int longLines = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.empty())
                continue;
            ++longLines;
            // Each long-description line must begin with a space, must not begin with " ;", and
            // may hold at most 81 characters, that is 80 after the leading space.
            EXPECT_TRUE(line.starts_with(" ") && !line.starts_with(" ;") && line.size() <= 81)
                << name << ": " << line;
        }
        EXPECT_GE(longLines, 2) << description;
    }
}

// The programs carry no debugging symbols: `file` says "stripped".
TEST_F(DebianPackages, ProgramsAreStripped) {
    kelo::test::TempFolder root;
    // Both packages are unpacked into one root, since the companion programs and kelo_publish lie
    // under different folders.
    dpkgDeb({"-x", package("kelo-companions"), root.path()});
    dpkgDeb({"-x", package("kelo-publisher"), root.path()});
    // substr(1) drops the leading "/" so the path joins below the unpacked root.
    const std::string folder = std::string(KELO_COMPANIONS_DIR).substr(1);
    for (const fs::path& program :
         {root.path() / folder / "StartKelo.exe", root.path() / folder / "mftapply.exe",
          root.path() / folder / "FaultSender.exe", root.path() / "usr/bin/kelo_publish"}) {
        const auto described = run("file", {program.string()});
        EXPECT_NE(described.standardOutput.find(", stripped"), std::string::npos)
            << described.standardOutput;
    }
}

} // namespace
