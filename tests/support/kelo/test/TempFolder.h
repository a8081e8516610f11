#pragma once

#include <filesystem>
#include <string_view>

namespace kelo::test {

//! A fresh private folder below $TMPDIR (or /tmp), removed with everything in it when the
//! object goes, unless KELO_KEEP_TEST_DIRS is set (then its path is printed to stderr).
class TempFolder {
public:
    //! Creates the folder in `in` (by default base()).
    //! \throw std::runtime_error when the folder cannot be created.
    explicit TempFolder(std::string_view prefix = "kelo-test",
                        const std::filesystem::path& in = base());
    ~TempFolder();
    TempFolder(TempFolder&& other) noexcept;
    TempFolder& operator=(TempFolder&& other) noexcept;
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    //! \return The folder's absolute path.
    const std::filesystem::path& path() const { return path_; }

    //! \return The folder that temporary folders are made in: $TMPDIR when it names a folder,
    //! else /tmp.
    static std::filesystem::path base();

private:
    void remove() noexcept;

    std::filesystem::path path_;
};

} // namespace kelo::test
