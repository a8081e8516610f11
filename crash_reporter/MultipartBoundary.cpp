#include "MultipartBoundary.h"

#include <algorithm>
#include <functional>

namespace kelo::crash {

MultipartBoundary::MultipartBoundary(std::vector<std::string> alternatives) {
    candidates_.emplace_back(kPreferred);
    for (auto& alternative : alternatives) {
        candidates_.push_back(std::move(alternative));
    }
    used_.assign(candidates_.size(), false);
    commonPrefix_ = kPreferred.size();
    for (const std::string& candidate : candidates_) {
        std::size_t same = 0;
        while (same < commonPrefix_ && same < candidate.size() &&
               candidate[same] == kPreferred[same]) {
            ++same;
        }
        commonPrefix_ = same;
    }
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
    const std::string_view text(window);
    // One skipping search for the prefix all candidates share (27 hyphens), then each
    // candidate compared where it is found: a dump is scanned at memory speed, where a
    // search per candidate made the upload wait before its first byte.
    const std::string_view prefix = kPreferred.substr(0, commonPrefix_);
    const std::boyer_moore_horspool_searcher searcher(prefix.begin(), prefix.end());
    for (auto at = text.begin(); at != text.end(); ++at) {
        at = std::search(at, text.end(), searcher);
        if (at == text.end()) {
            break;
        }
        const std::string_view rest = text.substr(static_cast<std::size_t>(at - text.begin()));
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            if (!used_[i] && rest.starts_with(candidates_[i])) {
                used_[i] = true;
            }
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
