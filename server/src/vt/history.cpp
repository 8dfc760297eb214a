#include "vt/history.h"

#include <algorithm>
#include <cstring>

#include "unicode/char_width.h"

namespace vk::vt {
namespace {

constexpr std::uint16_t kLayoutFlags =
    CellFlags::WideChar | CellFlags::WideCharSpacer | CellFlags::LeadingWideCharSpacer;

// Blob layout: u32 total size, u16 cells, u16 runs, u16 extras, u8 row flags,
// runs {u16 length, u16 flags, u32 fg, u32 bg}, extras {u16 column,
// u8 has underline, [u32 underline], u8 count, count x u32}, then UTF-8 text.
constexpr std::size_t kHeader = 11;
constexpr std::size_t kRun = 12;
constexpr std::uint8_t kLastIsLeadingSpacer = 1;

template <typename T>
T get(const std::uint8_t*& p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return v;
}

// Only ever reads what write_utf8 wrote.
char32_t get_utf8(const std::uint8_t*& p) {
    const std::uint8_t b = *p++;
    if (b < 0x80) return b;
    if (b < 0xe0) {
        const char32_t c = ((b & 0x1f) << 6) | (p[0] & 0x3f);
        p += 1;
        return c;
    }
    if (b < 0xf0) {
        const char32_t c = ((b & 0x0f) << 12) | ((p[0] & 0x3f) << 6) | (p[1] & 0x3f);
        p += 2;
        return c;
    }
    const char32_t c = ((b & 0x07) << 18) | ((p[0] & 0x3f) << 12) | ((p[1] & 0x3f) << 6) | (p[2] & 0x3f);
    p += 3;
    return c;
}

bool is_default_blank(const Cell& c) { return c == Cell{}; }

std::uint8_t* write_utf8(std::uint8_t* p, char32_t c) {
    if (c < 0x80) {
        *p++ = static_cast<std::uint8_t>(c);
    } else if (c < 0x800) {
        *p++ = static_cast<std::uint8_t>(0xc0 | (c >> 6));
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        *p++ = static_cast<std::uint8_t>(0xe0 | (c >> 12));
        *p++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3f));
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3f));
    } else {
        *p++ = static_cast<std::uint8_t>(0xf0 | (c >> 18));
        *p++ = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3f));
        *p++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3f));
        *p++ = static_cast<std::uint8_t>(0x80 | (c & 0x3f));
    }
    return p;
}

template <typename T>
std::uint8_t* write(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
    return p + sizeof(T);
}

bool same_attrs(const Cell& a, const Cell& b) {
    return a.fg == b.fg && a.bg == b.bg && ((a.flags ^ b.flags) & ~kLayoutFlags) == 0;
}

std::uint8_t* write_run(std::uint8_t* p, std::size_t length, const Cell& first) {
    p = write<std::uint16_t>(p, static_cast<std::uint16_t>(length));
    p = write<std::uint16_t>(p, static_cast<std::uint16_t>(first.flags & ~kLayoutFlags));
    p = write<std::uint32_t>(p, first.fg.bits());
    return write<std::uint32_t>(p, first.bg.bits());
}

}  // namespace

HistoryRow HistoryRow::encode(const Line& line, std::uint16_t columns, std::uint16_t used) {
    HistoryRow row;
    const Cell* cells = line.cells.data();
    std::size_t n = std::min<std::size_t>({columns, used, line.cells.size()});
    while (n > 0 && is_default_blank(cells[n - 1])) --n;
    if (n == 0) return row;

    // One pass over the cells fills the three parts; they are joined at the end.
    thread_local std::vector<std::uint8_t> runs_buf, text_buf, extras_buf;
    if (runs_buf.size() < n * kRun) runs_buf.resize(n * kRun);
    if (text_buf.size() < n * 4) text_buf.resize(n * 4);
    extras_buf.clear();
    std::uint8_t* rp = runs_buf.data();
    std::uint8_t* tp = text_buf.data();
    std::size_t runs = 0, extras = 0, run_start = 0;
    bool spacer_next = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Cell& c = cells[i];
        if (i > 0 && !same_attrs(c, cells[i - 1])) {
            rp = write_run(rp, i - run_start, cells[run_start]);
            ++runs;
            run_start = i;
        }
        // Protection from selective erase stays on the screen: nothing in
        // history is erased.
        if (c.extra && c.extra <= line.extras.size() &&
            (line.extras[c.extra - 1].underline || !line.extras[c.extra - 1].zero_width.empty())) {
            const CellExtra& e = line.extras[c.extra - 1];
            const std::size_t count = std::min<std::size_t>(e.zero_width.size(), 255);
            const std::size_t at = extras_buf.size();
            extras_buf.resize(at + 4 + (e.underline ? 4 : 0) + 4 * count);
            std::uint8_t* ep = extras_buf.data() + at;
            ep = write<std::uint16_t>(ep, static_cast<std::uint16_t>(i));
            *ep++ = e.underline ? 1 : 0;
            if (e.underline) ep = write<std::uint32_t>(ep, e.underline->bits());
            *ep++ = static_cast<std::uint8_t>(count);
            for (std::size_t k = 0; k < count; ++k) ep = write<std::uint32_t>(ep, e.zero_width[k]);
            ++extras;
        }
        // The spacer half of a wide character is implied by the character's
        // width, which decode() measures again.
        if (spacer_next) {
            spacer_next = false;
            continue;
        }
        const char32_t ch = c.ch;
        if (ch < 0x80) {
            *tp++ = static_cast<std::uint8_t>(ch);
            continue;
        }
        tp = write_utf8(tp, ch);
        spacer_next = ch >= 0x1100 && i + 1 < n && vk::unicode::wcwidth(ch) == 2;
    }
    rp = write_run(rp, n - run_start, cells[run_start]);
    ++runs;

    const std::size_t runs_bytes = static_cast<std::size_t>(rp - runs_buf.data());
    const std::size_t text_bytes = static_cast<std::size_t>(tp - text_buf.data());
    const std::size_t size = kHeader + runs_bytes + extras_buf.size() + text_bytes;
    row.data_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    std::uint8_t* base = row.data_.get();
    write<std::uint32_t>(base, static_cast<std::uint32_t>(size));
    write<std::uint16_t>(base + 4, static_cast<std::uint16_t>(n));
    write<std::uint16_t>(base + 6, static_cast<std::uint16_t>(runs));
    write<std::uint16_t>(base + 8, static_cast<std::uint16_t>(extras));
    base[10] = (cells[n - 1].flags & CellFlags::LeadingWideCharSpacer) ? kLastIsLeadingSpacer : 0;
    std::uint8_t* p = base + kHeader;
    std::memcpy(p, runs_buf.data(), runs_bytes);
    p += runs_bytes;
    if (!extras_buf.empty()) std::memcpy(p, extras_buf.data(), extras_buf.size());
    p += extras_buf.size();
    std::memcpy(p, text_buf.data(), text_bytes);
    return row;
}

void HistoryRow::decode(Line& out, std::uint16_t columns) const {
    out.cells.assign(columns, Cell{});
    out.extras.clear();
    if (!data_) return;

    const std::uint8_t* p = data_.get() + 4;
    const std::size_t stored = get<std::uint16_t>(p);
    const std::size_t n = std::min<std::size_t>(stored, columns);
    const std::uint16_t runs = get<std::uint16_t>(p);
    const std::uint16_t extras = get<std::uint16_t>(p);
    const std::uint8_t row_flags = *p++;

    const std::uint8_t* run = p;
    const std::uint8_t* extra = p + std::size_t{runs} * kRun;
    const std::uint8_t* ex = extra;
    for (std::uint16_t e = 0; e < extras; ++e) {
        ex += 2;
        if (*ex++) ex += 4;
        ex += std::size_t{*ex} * 4 + 1;
    }
    const std::uint8_t* text = ex;

    std::size_t col = 0;
    for (std::uint16_t r = 0; r < runs && col < n; ++r) {
        const std::uint16_t len = get<std::uint16_t>(run);
        const std::uint16_t flags = get<std::uint16_t>(run);
        const Color fg = Color::from_bits(get<std::uint32_t>(run));
        const Color bg = Color::from_bits(get<std::uint32_t>(run));
        for (const std::size_t end = std::min<std::size_t>(col + len, n); col < end; ++col) {
            Cell& c = out.cells[col];
            c.fg = fg;
            c.bg = bg;
            c.flags = flags;
        }
    }
    // Must walk the cells exactly as encode() wrote them.
    for (col = 0; col < n; ++col) {
        Cell& c = out.cells[col];
        c.ch = get_utf8(text);
        if (c.ch >= 0x1100 && col + 1 < n && vk::unicode::wcwidth(c.ch) == 2) {
            c.flags |= CellFlags::WideChar;
            ++col;
            out.cells[col].flags |= CellFlags::WideCharSpacer;
        }
    }
    if ((row_flags & kLastIsLeadingSpacer) && n > 0) out.cells[n - 1].flags |= CellFlags::LeadingWideCharSpacer;

    for (std::uint16_t e = 0; e < extras; ++e) {
        const std::uint16_t at = get<std::uint16_t>(extra);
        CellExtra x;
        if (*extra++) x.underline = Color::from_bits(get<std::uint32_t>(extra));
        const std::uint8_t count = *extra++;
        for (std::uint8_t k = 0; k < count; ++k) x.zero_width.push_back(get<std::uint32_t>(extra));
        if (at < n && out.extras.size() < 0xffff) {
            out.extras.push_back(std::move(x));
            out.cells[at].extra = static_cast<std::uint16_t>(out.extras.size());
        }
    }
}

std::size_t HistoryRow::heap_bytes() const {
    if (!data_) return 0;
    std::uint32_t size;
    std::memcpy(&size, data_.get(), 4);
    return size;
}

void History::push(HistoryRow&& row) {
    if (capacity_ == 0) return;
    if (rows_.size() < capacity_) {
        // Still growing: the ring is contiguous from head_ == 0.
        rows_.push_back(std::move(row));
        ++size_;
        return;
    }
    if (size_ < capacity_) {
        rows_[(head_ + size_) % capacity_] = std::move(row);
        ++size_;
        return;
    }
    rows_[head_] = std::move(row);
    head_ = (head_ + 1) % capacity_;
}

HistoryRow History::pop_newest() {
    const std::size_t at = (head_ + size_ - 1) % rows_.size();
    HistoryRow row = std::move(rows_[at]);
    --size_;
    if (rows_.size() < capacity_) rows_.pop_back();
    return row;
}

void History::clear() {
    rows_.clear();
    rows_.shrink_to_fit();
    head_ = 0;
    size_ = 0;
}

std::size_t History::heap_bytes() const {
    std::size_t total = rows_.capacity() * sizeof(HistoryRow);
    for (const HistoryRow& r : rows_) total += r.heap_bytes();
    return total;
}

}  // namespace vk::vt
