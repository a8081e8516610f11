#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::crash {

//! Picks a multipart boundary that occurs nowhere in a body's contents. The contents are
//! fed in pieces, so a file is scanned once while it is read, never held whole.
class MultipartBoundary {
public:
    //! The boundary used whenever the contents allow it.
    static constexpr std::string_view kPreferred = "---------------------------7d629031603ca";

    //! Checks kPreferred and \p alternatives (each of the same length).
    explicit MultipartBoundary(std::vector<std::string> alternatives);

    //! \return the preferred boundary and \p count alternatives of its shape (27 hyphens,
    //! 13 random hexadecimal digits), drawn from \p randomWord.
    static MultipartBoundary withRandomAlternatives(std::size_t count,
                                                    const std::function<unsigned()>& randomWord);

    //! Feeds the next piece of the current content.
    void scan(std::string_view piece);
    //! Ends the current content: a boundary split across two contents does not count.
    void endContent();

    //! \return the first candidate that occurred in no content, or nothing.
    std::optional<std::string> firstUnused() const;

private:
    std::vector<std::string> candidates_;
    std::vector<bool> used_;
    std::string carry_;
    std::size_t commonPrefix_ = 0; // how many leading bytes every candidate shares
};

} // namespace kelo::crash
