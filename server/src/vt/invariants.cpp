#include <cstdio>
#include <cstdlib>
#include <string>

#include "vt/terminal.h"

// Debug builds check the engine's state after every change; the build may
// also ask for it (the sanitizer builds do, so that every test checks).
#if !defined(VK_VT_CHECK_INVARIANTS)
#if defined(NDEBUG)
#define VK_VT_CHECK_INVARIANTS 0
#else
#define VK_VT_CHECK_INVARIANTS 1
#endif
#endif

// The checks are no paths for a fuzzer to explore: their comparisons would
// only slow it down and steer it nowhere.
#if defined(__clang__)
#define VK_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define VK_NO_COVERAGE
#endif

namespace vk::vt {
namespace {

VK_NO_COVERAGE inline bool default_blank(const Cell& c) {
    static constexpr Cell kBlank{};
    return c.ch == kBlank.ch && c.flags == 0 && c.extra == 0 && c.fg.bits() == kBlank.fg.bits() &&
           c.bg.bits() == kBlank.bg.bits();
}

std::string where(const char* screen, std::size_t y) {
    return std::string(screen) + " screen line " + std::to_string(y) + ": ";
}

}  // namespace

VK_NO_COVERAGE std::string Terminal::check_row(const Row& r, const char* screen, std::size_t y) const {
    if (r.cells.size() != cols_)
        return where(screen, y) + std::to_string(r.cells.size()) + " cells, not " + std::to_string(cols_);
    if (r.used > cols_) return where(screen, y) + "used length " + std::to_string(r.used) + " past the width";
    const auto at = [&](std::size_t x, const std::string& what) {
        return where(screen, y) + "column " + std::to_string(x) + " " + what;
    };
    for (std::size_t x = 0; x < cols_; ++x) {
        const Cell& c = r.cells[x];
        // Clearing a row resets only its used part; anything beyond it would
        // survive the clear, its extra index then pointing into a table that
        // no longer holds the entry.
        if (x >= r.used && !default_blank(c)) return at(x, "is past the used length " + std::to_string(r.used) + " but not blank");
        if (c.extra > r.extras.size())
            return at(x, "refers to extra " + std::to_string(c.extra) + " of " + std::to_string(r.extras.size()));
        if ((c.flags & CellFlags::WideChar) && (x + 1 >= cols_ || !(r.cells[x + 1].flags & CellFlags::WideCharSpacer)))
            return at(x, "is a wide character without its spacer");
        if ((c.flags & CellFlags::WideCharSpacer) && (x == 0 || !(r.cells[x - 1].flags & CellFlags::WideChar)))
            return at(x, "is a spacer without its wide character");
    }
    return {};
}

VK_NO_COVERAGE std::string Terminal::check_invariants() const {
    if (cursor_col_ >= cols_ || cursor_line_ >= lines_)
        return "cursor " + std::to_string(cursor_col_) + "," + std::to_string(cursor_line_) + " outside the screen";
    if (wrap_pending_ && cursor_col_ != cols_ - 1) return "wrap pending away from the last column";
    if (scroll_top_ < 0 || scroll_top_ > scroll_bottom_ || scroll_bottom_ >= lines_)
        return "scroll region " + std::to_string(scroll_top_) + ".." + std::to_string(scroll_bottom_) +
               " outside the screen";
    if (tabs_.size() != cols_) return "tab stops for " + std::to_string(tabs_.size()) + " columns";
    for (const auto& [s, name] : {std::pair{&main_, "main"}, std::pair{&alt_, "alternate"}}) {
        if (s->rows.size() != lines_ || s->order.size() != lines_ || s->top >= lines_)
            return std::string(name) + " screen has " + std::to_string(s->rows.size()) + " rows in " +
                   std::to_string(s->order.size()) + " places from " + std::to_string(s->top);
        std::vector<bool> placed(lines_, false);
        for (const std::uint16_t i : s->order) {
            if (i >= lines_ || placed[i])
                return std::string(name) + " screen places row " + std::to_string(i) + " twice or past the end";
            placed[i] = true;
        }
        for (std::size_t y = 0; y < lines_; ++y)
            if (std::string broken = check_row(row_of(*s, static_cast<int>(y)), name, y); !broken.empty())
                return broken;
    }
    return {};
}

void Terminal::after_change() const {
    if constexpr (VK_VT_CHECK_INVARIANTS) {
        const std::string broken = check_invariants();
        if (broken.empty()) return;
        std::fprintf(stderr, "terminal engine invariant broken: %s\n", broken.c_str());
        std::abort();
    }
}

}  // namespace vk::vt
