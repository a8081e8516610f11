#pragma once

#include "kelo/test/ChildProcess.h"
#include "kelo/test/TempFolder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kelo::test {

//! A temporary installation folder for whole-program tests, with its own home, settings,
//! runtime and temporary folders beside it, so a program started there touches nothing of the
//! user's. Removed at the end unless KELO_KEEP_TEST_DIRS is set.
//!
//! Layout inside the temporary area: install/ (path()), home/, config/ (configHome()),
//! runtime/ (runtimeDir()), tmp/.
class TempInstallFolder {
public:
    //! \throw std::runtime_error when the folders cannot be created.
    TempInstallFolder();
    ~TempInstallFolder();
    TempInstallFolder(const TempInstallFolder&) = delete;
    TempInstallFolder& operator=(const TempInstallFolder&) = delete;

    //! \return The installation folder.
    const std::filesystem::path& path() const { return install_; }
    //! \return The XDG_CONFIG_HOME of programs started here.
    std::filesystem::path configHome() const;
    //! \return The XDG_RUNTIME_DIR of programs started here (mode 0700).
    std::filesystem::path runtimeDir() const;
    //! \return The HOME of programs started here.
    std::filesystem::path home() const;

    //! \return The folder that holds the built programs: $KELO_BIN_DIR.
    //! \throw std::runtime_error when KELO_BIN_DIR is not set.
    static std::filesystem::path binDir();
    //! \return Whether `name` has been built into binDir().
    static bool programBuilt(std::string_view name);

    //! Copies the built program `name` (e.g. "StartKelo.exe") from binDir() into the
    //! installation folder. A copy, never a link: programs locate their installation folder
    //! through their own executable path.
    //! \return The copy's path.
    //! \throw std::runtime_error when the program has not been built.
    std::filesystem::path copyProgram(std::string_view name);

    //! \return The absolute path of `relative` inside the installation folder.
    std::filesystem::path file(const std::filesystem::path& relative) const;
    //! Writes a file below the installation folder, creating its folders.
    void writeFile(const std::filesystem::path& relative, std::string_view content) const;
    void writeBytes(const std::filesystem::path& relative,
                    std::span<const std::uint8_t> content) const;
    //! \return The content of a file below the installation folder.
    //! \throw std::runtime_error when it cannot be read.
    std::string readFile(const std::filesystem::path& relative) const;
    std::vector<std::uint8_t> readBytes(const std::filesystem::path& relative) const;
    bool exists(const std::filesystem::path& relative) const;

    //! Makes programs started here use this X display (e.g. XvfbDisplay::display()).
    void setDisplay(std::string display) { display_ = std::move(display); }

    //! \return The variables a program started here must get: HOME, XDG_CONFIG_HOME,
    //! XDG_RUNTIME_DIR and TMPDIR inside the temporary area, and DISPLAY: the display given to
    //! setDisplay(), or empty (with WAYLAND_DISPLAY empty too) so that no program reaches the
    //! desktop the tests happen to run on.
    Environment environment() const;

    //! \return Options that start a program in the installation folder with environment().
    ChildProcessOptions processOptions(std::vector<std::string> arguments = {}) const;

    struct RunningProgram {
        pid_t pid = 0;
        std::string name; //!< the executable's file name, e.g. "KeloTalk.exe"
    };
    //! \return The processes whose executable lies in the installation folder (also those
    //! whose file has since been replaced), whoever started them.
    std::vector<RunningProgram> runningPrograms() const;
    //! Waits at most `timeoutMs` until a program of that file name runs from the folder.
    //! \return Whether one does.
    bool waitForProgram(std::string_view name, int timeoutMs) const;
    //! Waits at most `timeoutMs` until no program of that file name runs from the folder.
    //! \return Whether none does.
    bool waitForNoProgram(std::string_view name, int timeoutMs) const;
    //! Kills every program running from the folder and waits (bounded) until they are gone.
    //! The destructor does it too, since programs start others detached from the test.
    void killPrograms() const;

private:
    bool isRunning(std::string_view name) const;

    TempFolder area_;
    std::filesystem::path install_;
    std::optional<std::string> display_;
};

} // namespace kelo::test
