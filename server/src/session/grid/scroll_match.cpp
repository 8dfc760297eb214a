#include "session/grid/scroll_match.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vk::session::grid {
namespace {

// Distances tried: the commonest ones among the changed lines. Output that
// scrolls gives one distance for nearly all of them.
constexpr std::size_t kMaxDistances = 4;
// Lines of one hash looked up in `before`: a screen of one repeated line
// would otherwise make the lookup quadratic.
constexpr std::size_t kMaxPlaces = 4;

struct Fit {
    wire::GridScroll scroll;
    long saved = 0;
};

// The best range for moving up by `n`. A line i inside it spares a send
// when after[i] is before[i + n] but not before[i], and costs one when it is
// the other way round; the n lines the scroll leaves blank at the range's
// end spare one when they are to be blank anyway and cost one when they
// held what they still hold. The best start for each end is the best sum
// ending there, so every range is weighed in one pass.
Fit best_range(std::span<const std::uint64_t> before, std::span<const std::uint64_t> after, std::size_t n,
               std::uint64_t blank) {
    const std::size_t rows = after.size();
    std::vector<long> freed(rows + 1, 0);  // running sum of what blanking each line gives
    for (std::size_t j = 0; j < rows; ++j) {
        long v = 0;
        if (after[j] == blank && before[j] != blank) v = 1;
        if (after[j] == before[j] && after[j] != blank) v = -1;
        freed[j + 1] = freed[j] + v;
    }
    Fit best;
    long run = 0;
    std::size_t start = 0;
    for (std::size_t end = 1; end + n <= rows; ++end) {
        const std::size_t i = end - 1;
        long v = 0;
        if (after[i] == before[i + n] && after[i] != before[i]) v = 1;
        if (after[i] != before[i + n] && after[i] == before[i]) v = -1;
        if (end == 1 || run <= 0) {
            run = v;
            start = i;
        } else {
            run += v;
        }
        const long saved = run + freed[end + n] - freed[end];
        if (saved > best.saved)
            best = {
                {static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(end + n), static_cast<std::uint16_t>(n)},
                saved};
    }
    return best;
}

}  // namespace

std::optional<wire::GridScroll> match_scroll(std::span<const std::uint64_t> before,
                                             std::span<const std::uint64_t> after, std::uint64_t blank) {
    const std::size_t rows = after.size();
    if (rows != before.size() || rows < 2 || rows > 0xffff) return std::nullopt;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> places;
    for (std::size_t j = 0; j < rows; ++j) {
        if (before[j] == blank) continue;
        std::vector<std::size_t>& p = places[before[j]];
        if (p.size() < kMaxPlaces) p.push_back(j);
    }
    std::unordered_map<std::size_t, std::size_t> votes;
    for (std::size_t i = 0; i < rows; ++i) {
        if (after[i] == before[i] || after[i] == blank) continue;
        const auto it = places.find(after[i]);
        if (it == places.end()) continue;
        for (std::size_t j : it->second)
            if (j > i) ++votes[j - i];
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranked(votes.begin(), votes.end());
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (ranked.size() > kMaxDistances) ranked.resize(kMaxDistances);
    Fit best;
    for (const auto& [n, count] : ranked) {
        const Fit f = best_range(before, after, n, blank);
        if (f.saved > best.saved) best = f;
    }
    if (best.saved <= 0) return std::nullopt;
    return best.scroll;
}

std::optional<std::size_t> source_line(const wire::GridScroll& s, std::size_t line) {
    if (line < s.top || line >= s.bottom) return line;
    if (line + s.count < s.bottom) return line + s.count;
    return std::nullopt;
}

}  // namespace vk::session::grid
