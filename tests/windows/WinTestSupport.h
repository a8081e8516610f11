#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelo::wintest {

//! \return the folder of the built programs.
std::filesystem::path binFolder();

//! A fresh folder below the temp folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    //! \return the folder.
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

//! Writes \p content to \p file, creating its folders.
void writeFile(const std::filesystem::path& file, const std::string& content);
//! \return the bytes of \p file, or "<missing>".
std::string readFile(const std::filesystem::path& file);

//! A started program, ended (if still running) when this goes away.
class Child {
public:
    //! Starts \p commandLine in \p folder (the caller's when empty) with \p extraEnvironment
    //! ("NAME=value" entries) added to the caller's environment.
    explicit Child(const std::wstring& commandLine, const std::filesystem::path& folder = {},
                   const std::vector<std::wstring>& extraEnvironment = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    //! \return whether the program started.
    bool started() const { return process_ != nullptr; }
    //! Waits up to \p timeout for the end. \return its exit code, or -1 when it did not end.
    int wait(std::chrono::milliseconds timeout);
    //! Ends the program and waits for its end.
    void terminate();

private:
    HANDLE process_ = nullptr;
};

//! Runs \p commandLine to its end. \return what it wrote to standard output.
std::string runCapturingOutput(const std::wstring& commandLine);

//! \return whether \p condition came true within \p timeout, checked every 50 ms.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

//! The test's registry: HKCU\SOFTWARE\Orvent and everything below it are removed.
void removeOrventKey();
//! Creates HKCU\SOFTWARE\Orvent\Kelo, as an installation does.
void createKeloKey();
//! \return whether HKCU\\\p subKey exists.
bool userKeyExists(const wchar_t* subKey);

} // namespace kelo::wintest
