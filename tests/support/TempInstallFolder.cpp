#include "kelo/test/TempInstallFolder.h"

#include "kelo/test/Files.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace kelo::test {

TempInstallFolder::TempInstallFolder() : area_("kelo-install"), install_(area_.path() / "install") {
    for (const char* folder : {"install", "home", "config", "runtime", "tmp"}) {
        std::filesystem::create_directory(area_.path() / folder);
    }
    std::filesystem::permissions(runtimeDir(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

std::filesystem::path TempInstallFolder::configHome() const {
    return area_.path() / "config";
}

std::filesystem::path TempInstallFolder::runtimeDir() const {
    return area_.path() / "runtime";
}

std::filesystem::path TempInstallFolder::home() const {
    return area_.path() / "home";
}

std::filesystem::path TempInstallFolder::binDir() {
    const char* folder = std::getenv("KELO_BIN_DIR");
    if (folder == nullptr || *folder == '\0') {
        throw std::runtime_error("KELO_BIN_DIR is not set: run the test through ctest");
    }
    return folder;
}

bool TempInstallFolder::programBuilt(std::string_view name) {
    std::error_code error;
    return std::filesystem::is_regular_file(binDir() / name, error);
}

std::filesystem::path TempInstallFolder::copyProgram(std::string_view name) {
    const std::filesystem::path source = binDir() / name;
    if (!programBuilt(name)) {
        throw std::runtime_error(source.string() + " has not been built");
    }
    const std::filesystem::path target = install_ / name;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

std::filesystem::path TempInstallFolder::file(const std::filesystem::path& relative) const {
    return install_ / relative;
}

void TempInstallFolder::writeFile(const std::filesystem::path& relative,
                                  std::string_view content) const {
    kelo::test::writeFile(file(relative), content);
}

void TempInstallFolder::writeBytes(const std::filesystem::path& relative,
                                   std::span<const std::uint8_t> content) const {
    kelo::test::writeBytes(file(relative), content);
}

std::string TempInstallFolder::readFile(const std::filesystem::path& relative) const {
    return kelo::test::readFile(file(relative));
}

std::vector<std::uint8_t>
TempInstallFolder::readBytes(const std::filesystem::path& relative) const {
    return kelo::test::readBytes(file(relative));
}

bool TempInstallFolder::exists(const std::filesystem::path& relative) const {
    std::error_code error;
    return std::filesystem::exists(file(relative), error);
}

Environment TempInstallFolder::environment() const {
    return {
        {"HOME", home().string()},
        {"XDG_CONFIG_HOME", configHome().string()},
        {"XDG_RUNTIME_DIR", runtimeDir().string()},
        {"TMPDIR", (area_.path() / "tmp").string()},
        {"DISPLAY", display_.value_or("")},
        {"WAYLAND_DISPLAY", ""},
    };
}

ChildProcessOptions TempInstallFolder::processOptions(std::vector<std::string> arguments) const {
    ChildProcessOptions options;
    options.arguments = std::move(arguments);
    options.workingFolder = install_;
    options.environment = environment();
    return options;
}

} // namespace kelo::test
