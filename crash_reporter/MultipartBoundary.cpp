#include "MultipartBoundary.h"

namespace kelo::crash {

MultipartBoundary::MultipartBoundary(std::vector<std::string> alternatives) {
    candidates_.emplace_back(kPreferred);
    for (auto& alternative : alternatives) {
        candidates_.push_back(std::move(alternative));
    }
    used_.assign(candidates_.size(), false);
}

MultipartBoundary
MultipartBoundary::withRandomAlternatives(std::size_t count,
                                          const std::function<unsigned()>& randomWord) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::vector<std::string> alternatives;
    for (std::size_t i = 0; i < count; ++i) {
        std::string boundary(27, '-');
        for (int digit = 0; digit < 13; ++digit) {
            boundary += kHex[randomWord() % 16];
        }
        alternatives.push_back(std::move(boundary));
    }
    return MultipartBoundary(std::move(alternatives));
}

void MultipartBoundary::scan(std::string_view piece) {
    // Occurrences may straddle two pieces: keep the last length-1 bytes in front.
    std::string window = carry_;
    window.append(piece);
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        if (!used_[i] && window.find(candidates_[i]) != std::string::npos) {
            used_[i] = true;
        }
    }
    const std::size_t keep = kPreferred.size() - 1;
    carry_ = window.size() > keep ? window.substr(window.size() - keep) : window;
}

void MultipartBoundary::endContent() {
    carry_.clear();
}

std::optional<std::string> MultipartBoundary::firstUnused() const {
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        if (!used_[i]) {
            return candidates_[i];
        }
    }
    return std::nullopt;
}

} // namespace kelo::crash
