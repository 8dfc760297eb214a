#include "vt/history.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "unicode/char_width.h"
#include "vt/terminal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vk::vt {
namespace {

constexpr std::uint16_t kLayoutFlags =
    CellFlags::WideChar | CellFlags::WideCharSpacer | CellFlags::LeadingWideCharSpacer;

// Line layout: u16 cells, u16 runs, u16 extras, u16 text bytes, u8 line
// flags, the UTF-8 text, runs {u16 length, u16 flags, u32 fg, u32 bg}, then
// extras {u16 column, u8 has underline, [u32 underline], u8 count,
// count x u32}. A line with no runs is all in the default style, which is
// what decoding starts from.
constexpr std::size_t kHeader = 9;
constexpr std::size_t kRun = 12;
constexpr std::uint8_t kLastIsLeadingSpacer = 1;
// Lines shorter than this are tried cell by cell before anything else.
constexpr std::size_t kShortLine = 16;

// A store smaller than this is never shrunk; growing leaves at least this
// much room.
constexpr std::size_t kStoreSlack = 4096;

// Whether `bytes` fit at the write position `at` of a store of `size` bytes
// whose oldest line starts at `begin`. In use: [begin, at), or when the write
// position lies below the oldest line, [begin, end) and [0, at). Free: the
// rest; the write position never catches up with the oldest line.
bool fits_at(std::size_t at, std::size_t begin, std::size_t size, std::size_t bytes) {
    return at >= begin ? size - at >= bytes : begin - at > bytes;
}

// Whether a store of `size` bytes holding `live` of them is due to give most
// of its room back: long lines have made way for much shorter ones.
bool shrink_due(std::size_t live, std::size_t size) { return size > 16 * kStoreSlack && live * 3 < size; }

// The longest a line can be: every cell its own run with an underline colour
// and the most zero-width characters the format holds.
static_assert(kHeader + Terminal::kMaxColumns * (4 + kRun + 8 + 4 * 255) < (std::size_t{1} << 24));

template <typename T>
T get(const std::uint8_t*& p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return v;
}

template <typename T>
std::uint8_t* put(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
    return p + sizeof(T);
}

// A line's header and a run, each put together in registers and stored in
// a few wide stores where the layout allows.
std::uint8_t* put_header(std::uint8_t* p, std::size_t cells, std::size_t runs, std::size_t extras, std::size_t text,
                         std::uint8_t flags) {
    if constexpr (std::endian::native == std::endian::little) {
        p = put<std::uint64_t>(p, (cells & 0xffff) | (std::uint64_t{runs & 0xffff} << 16) |
                                      (std::uint64_t{extras & 0xffff} << 32) | (std::uint64_t{text & 0xffff} << 48));
    } else {
        p = put<std::uint16_t>(p, static_cast<std::uint16_t>(cells));
        p = put<std::uint16_t>(p, static_cast<std::uint16_t>(runs));
        p = put<std::uint16_t>(p, static_cast<std::uint16_t>(extras));
        p = put<std::uint16_t>(p, static_cast<std::uint16_t>(text));
    }
    *p++ = flags;
    return p;
}

std::uint8_t* put_run(std::uint8_t* p, std::size_t length, std::uint16_t flags, Color fg, Color bg) {
    if constexpr (std::endian::native == std::endian::little) {
        p = put<std::uint32_t>(p, static_cast<std::uint32_t>(length & 0xffff) | (std::uint32_t{flags} << 16));
        return put<std::uint64_t>(p, fg.bits() | (std::uint64_t{bg.bits()} << 32));
    } else {
        p = put<std::uint16_t>(p, static_cast<std::uint16_t>(length));
        p = put<std::uint16_t>(p, flags);
        p = put<std::uint32_t>(p, fg.bits());
        return put<std::uint32_t>(p, bg.bits());
    }
}

// Only ever reads what put_utf8 wrote.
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

std::uint8_t* put_utf8(std::uint8_t* p, char32_t c) {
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

// Wide characters are told by their width, which decoding measures again;
// their spacer halves leave no text.
bool is_wide(char32_t ch) { return ch >= 0x1100 && vk::unicode::wcwidth(ch) == 2; }

// A cell's colours, and its flags with its extra index, as they lie in
// memory: a cell whose words equal its run's and whose character is ASCII
// is one byte of text and nothing else.
struct CellWords {
    std::uint64_t colors;
    std::uint32_t rest;
};
static_assert(offsetof(Cell, fg) == 4 && offsetof(Cell, bg) == 8 && offsetof(Cell, flags) == 12 &&
              offsetof(Cell, extra) == 14);

CellWords words_of(const Cell& c) {
    CellWords w;
    std::memcpy(&w.colors, reinterpret_cast<const std::uint8_t*>(&c) + 4, 8);
    std::memcpy(&w.rest, reinterpret_cast<const std::uint8_t*>(&c) + 12, 4);
    return w;
}

// The bytes a line of n cells, 0 < n < kShortLine, takes when they are one
// style, ASCII, with no extra data and no wrap mark (a wrapped line's last
// cell has a run of its own, which the long path writes); 0 when they are
// not. A line in the default style is stored without a run.
std::size_t short_line_bytes(const Cell* cells, std::size_t n) {
    const CellWords key = words_of(cells[0]);
    const CellWords not_plain = words_of(Cell{0, {}, {}, kLayoutFlags | CellFlags::WrapLine, 0xffff});
    if ((key.rest & not_plain.rest) || cells[0].ch >= 0x80) return 0;
    for (std::size_t j = 1; j < n; ++j) {
        const CellWords w = words_of(cells[j]);
        if (w.colors != key.colors || w.rest != key.rest || cells[j].ch >= 0x80) return 0;
    }
    const CellWords blank = words_of(Cell{});
    return kHeader + n + (key.colors != blank.colors || key.rest != blank.rest ? kRun : 0);
}

// Lays such a line of `bytes` bytes at p.
void put_short_line(std::uint8_t* p, const Cell* cells, std::size_t n, std::size_t bytes) {
    const bool run = bytes > kHeader + n;
    p = put_header(p, n, run, 0, n, 0);
    for (std::size_t j = 0; j < n; ++j) p[j] = static_cast<std::uint8_t>(cells[j].ch);
    if (run) put_run(p + n, n, cells[0].flags, cells[0].fg, cells[0].bg);
}

#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;
constexpr std::size_t kFirstBlockAfter = 4;

// Sixteen cells that all have the run's colours and flags, no extra data and
// ASCII characters: writes their characters to `out` and gives true.
// Otherwise writes nothing that counts and gives false.
bool plain_block(const Cell* cells, __m128i key, std::uint8_t* out) {
    const auto* p = reinterpret_cast<const __m128i*>(cells);
    __m128i same = _mm_set1_epi32(-1);
    __m128i chars[4];
    for (int g = 0; g < 4; ++g) {
        const __m128i a = _mm_loadu_si128(p + 4 * g), b = _mm_loadu_si128(p + 4 * g + 1),
                      c = _mm_loadu_si128(p + 4 * g + 2), d = _mm_loadu_si128(p + 4 * g + 3);
        same = _mm_and_si128(same, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(a, key), _mm_cmpeq_epi32(b, key)),
                                                 _mm_and_si128(_mm_cmpeq_epi32(c, key), _mm_cmpeq_epi32(d, key))));
        chars[g] = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
    }
    // The character is the first 32-bit lane of a cell; the other three must
    // equal the run's. Saturating packs keep any character from 0x80 up at
    // 0x80 or more, so one sign bit per byte tells ASCII.
    if ((_mm_movemask_epi8(same) & 0xfff0) != 0xfff0) return false;
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(chars[0], chars[1]), _mm_packs_epi32(chars[2], chars[3]));
    if (_mm_movemask_epi8(bytes) != 0) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    return true;
}
#endif

// Appends the extra data of the cell at `column`; gives false when it has
// none that history keeps: protection from selective erase stays on the
// screen, as nothing in history is erased.
[[gnu::noinline]] bool put_extra(const CellExtra& e, std::size_t column, std::vector<std::uint8_t>& extras) {
    if (!e.underline && e.zero_width.empty()) return false;
    const std::size_t count = std::min<std::size_t>(e.zero_width.size(), 255);
    const std::size_t at = extras.size();
    extras.resize(at + 4 + (e.underline ? 4 : 0) + 4 * count);
    std::uint8_t* p = extras.data() + at;
    p = put<std::uint16_t>(p, static_cast<std::uint16_t>(column));
    *p++ = e.underline ? 1 : 0;
    if (e.underline) p = put<std::uint32_t>(p, e.underline->bits());
    *p++ = static_cast<std::uint8_t>(count);
    for (std::size_t k = 0; k < count; ++k) p = put<std::uint32_t>(p, e.zero_width[k]);
    return true;
}

// Encodes cells[0, n) into `text`, `runs` and `extras`, which must hold n x 4
// and n x kRun bytes; gives the text bytes, runs and extras written.
struct Encoded {
    std::size_t text = 0;
    std::size_t runs = 0;
    std::size_t extras = 0;
};
// Kept out of push(), whose plain lines do better without its weight.
[[gnu::noinline]] Encoded encode_cells(const Line& line, std::size_t n, std::uint8_t* text, std::uint8_t* runs,
                                       std::vector<std::uint8_t>& extras) {
    const Cell* cells = line.cells.data();
    std::uint8_t* tp = text;
    std::uint8_t* rp = runs;
    Encoded out;
    // The cell after a wide character: its text is implied.
    std::size_t spacer = n;
    for (std::size_t i = 0; i < n;) {
        const Cell& first = cells[i];
        const std::uint16_t flags = static_cast<std::uint16_t>(first.flags & ~kLayoutFlags);
        // The words of a plain cell of the run: its flags, no extra data.
        CellWords key = words_of(first);
        const std::uint16_t rest[2] = {flags, 0};
        std::memcpy(&key.rest, rest, 4);
        std::size_t j = i;
#if defined(__SSE2__)
        // Blocks are tried once a run has shown some length, so that lines
        // of short runs pay nothing for them; a block that did not pass is
        // taken cell by cell before the next try.
        std::size_t next_block = i + kFirstBlockAfter;
#endif
        for (; j < n; ++j) {
#if defined(__SSE2__)
            // The block's last cell tells most blocks that cannot pass.
            if (j == next_block && j + kBlock <= n && (spacer < j || spacer >= j + kBlock)) {
                const CellWords last = words_of(cells[j + kBlock - 1]);
                const __m128i block_key = _mm_insert_epi16(
                    _mm_insert_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&first)), flags, 6), 0, 7);
                if (last.colors == key.colors && last.rest == key.rest && plain_block(cells + j, block_key, tp)) {
                    tp += kBlock;
                    j += kBlock - 1;
                    next_block = j + 1;
                    continue;
                }
                next_block = j + kBlock;
            }
#endif
            const Cell& c = cells[j];
            const CellWords w = words_of(c);
            if (w.colors == key.colors && w.rest == key.rest && c.ch < 0x80 && j != spacer) {
                *tp++ = static_cast<std::uint8_t>(c.ch);
                continue;
            }
            if (w.colors != key.colors || (c.flags & ~kLayoutFlags) != flags) break;
            if (c.extra && c.extra <= line.extras.size() && put_extra(line.extras[c.extra - 1], j, extras))
                ++out.extras;
            if (j == spacer) continue;
            tp = put_utf8(tp, c.ch);
            if (j + 1 < n && is_wide(c.ch)) spacer = j + 1;
        }
        rp = put_run(rp, j - i, flags, first.fg, first.bg);
        ++out.runs;
        i = j;
    }
    out.text = static_cast<std::size_t>(tp - text);
    return out;
}

}  // namespace

void History::push(const Line& line, std::uint16_t columns, std::uint16_t used) {
    // A scrolling screen of prompts and one-word output fills the ring with
    // short lines of one style, each taking the oldest line's slot and
    // mostly its room: that case is done here with nothing kept in memory
    // until the line is known to fit, so that a line it cannot take goes to
    // the general path as if it had not been tried.
    const Cell* cells = line.cells.data();
    std::size_t n = std::min(columns, used);
    if (n >= kShortLine || n > line.cells.size() || size_ != capacity_ || capacity_ < 2 || !line.extras.empty())
        return push_line(line, n);
    while (n > 0 && cells[n - 1] == Cell{}) --n;
    std::size_t bytes = 0;
    if (n > 0) {
        bytes = short_line_bytes(cells, n);
        if (bytes == 0) return push_line(line, n);
    }
    const std::size_t k = head_;
    const std::size_t next = k + 1 == capacity_ ? 0 : k + 1;
    const std::size_t at = write_;
    // The room from the write position up to the line that is now the
    // oldest, or to the end of the store when that line lies below.
    const std::size_t begin = slots_[next].offset();
    if (bytes > 0 && !fits_at(at, begin, store_size_, bytes)) return push_line(line, n);
    const std::size_t live = live_bytes_ - slots_[k].length();
    if (shrink_due(live, store_size_)) return push_line(line, n);
    slots_[k] = Slot(at, bytes);
    head_ = next;
    write_ = at + bytes;
    live_bytes_ = live + bytes;
    if (bytes > 0) put_short_line(store_.get() + at, cells, n, bytes);
}

void History::push_line(const Line& line, std::size_t n) {
    if (capacity_ == 0) return;
    const Cell* cells = line.cells.data();
    n = std::min<std::size_t>({n, line.cells.size(), Terminal::kMaxColumns});
    while (n > 0 && cells[n - 1] == Cell{}) --n;
    const bool full = size_ == capacity_;
    // At capacity the oldest line goes and the new one takes its slot.
    const std::size_t k = head_;
    if (full) {
        live_bytes_ -= slots_[k].length();
        head_ = k + 1 == capacity_ ? 0 : k + 1;
        --size_;
        if (shrink_due(live_bytes_, store_size_)) relocate(live_bytes_ + live_bytes_ / 4 + kStoreSlack);
    }
    if (size_ == 0) write_ = 0;

    // The line's place and length stay in registers until the slot is
    // written whole: filling a bit-field slot in memory piece by piece and
    // reading it back stalls on every line.
    Placed placed{write_, 0};
    if (n > 0 && line.extras.empty()) placed = n < kShortLine ? push_short(cells, n) : push_plain(cells, n);
    if (n > 0 && placed.length == 0) placed = push_long(line, n);
    const Slot s(placed.offset, placed.length);
    if (full)
        slots_[k] = s;
    else
        // Still filling: nothing was dropped, so the ring starts at 0.
        slots_.push_back(s);
    ++size_;
}

History::Placed History::push_long(const Line& line, std::size_t n) {
    const Cell* cells = line.cells.data();
    std::size_t offset = write_, length = 0;
    // A short line that push_short did not take may still be one style.
    if (n < kShortLine && line.extras.empty()) {
        const Placed placed = push_plain(cells, n);
        offset = placed.offset;
        length = placed.length;
    }
    if (length == 0) {
        if (runs_.size() < n * kRun) runs_.resize(n * kRun);
        extras_.clear();
        // Without extra data, which only a few lines carry, the text goes
        // straight into the store, into room for its longest form; else it
        // waits with the runs and the extras for the room they need.
        const bool direct = line.extras.empty();
        std::uint8_t* text;
        if (direct) {
            const std::size_t bound = kHeader + n * (4 + kRun);
            offset = has_room(bound) ? write_ : reserve(bound);
            text = store_.get() + offset + kHeader;
        } else {
            if (text_.size() < n * 4) text_.resize(n * 4);
            text = text_.data();
        }
        const Encoded e = encode_cells(line, n, text, runs_.data(), extras_);
        const std::size_t run_bytes = e.runs * kRun;
        length = kHeader + e.text + run_bytes + extras_.size();
        if (!direct) offset = has_room(length) ? write_ : reserve(length);
        std::uint8_t* p = store_.get() + offset;
        p = put_header(p, n, e.runs, e.extras, e.text,
                       (cells[n - 1].flags & CellFlags::LeadingWideCharSpacer) ? kLastIsLeadingSpacer : 0);
        if (!direct) std::memcpy(p, text_.data(), e.text);
        p += e.text;
        // Most lines are one run.
        if (e.runs == 1)
            std::memcpy(p, runs_.data(), kRun);
        else
            std::memcpy(p, runs_.data(), run_bytes);
        p += run_bytes;
        if (!extras_.empty()) std::memcpy(p, extras_.data(), extras_.size());
        write_ = offset + length;
        live_bytes_ += length;
    }
    return {offset, length};
}

inline History::Placed History::push_short(const Cell* cells, std::size_t n) {
    const std::size_t bytes = short_line_bytes(cells, n);
    if (bytes == 0) return {};
    const std::size_t offset = has_room(bytes) ? write_ : reserve(bytes);
    put_short_line(store_.get() + offset, cells, n, bytes);
    write_ = offset + bytes;
    live_bytes_ += bytes;
    return {offset, bytes};
}

inline History::Placed History::push_plain(const Cell* cells, std::size_t n) {
    // One run, where only the last cell may add the wrap mark, which then
    // takes a run of its own.
    const Cell& first = cells[0];
    if ((first.flags & kLayoutFlags) || first.extra) return {};
    const CellWords key = words_of(first);
    const Cell& last = cells[n - 1];
    const bool wraps = n > 1 && last.flags == (first.flags | CellFlags::WrapLine);
    const std::size_t body = wraps ? n - 1 : n;
    if (wraps && (last.extra || last.ch >= 0x80 || last.fg != first.fg || last.bg != first.bg)) return {};
    const std::size_t runs = wraps ? 2 : 1;
    const std::size_t bytes = kHeader + n + runs * kRun;
    const std::size_t offset = has_room(bytes) ? write_ : reserve(bytes);
    // The text goes in place; nothing counts until the line is whole.
    std::uint8_t* const text = store_.get() + offset + kHeader;
    std::size_t j = 0;
#if defined(__SSE2__)
    if (body >= kBlock) {
        const __m128i block_key = _mm_insert_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&first)), 0, 7);
        for (; j + kBlock <= body; j += kBlock)
            if (!plain_block(cells + j, block_key, text + j)) return {};
        // The last cells as a block that overlaps the one before: its
        // characters are written again, the same.
        if (j < body && !plain_block(cells + body - kBlock, block_key, text + body - kBlock)) return {};
        j = body;
    }
#endif
    for (; j < body; ++j) {
        const CellWords w = words_of(cells[j]);
        if (w.colors != key.colors || w.rest != key.rest || cells[j].ch >= 0x80) return {};
        text[j] = static_cast<std::uint8_t>(cells[j].ch);
    }
    if (wraps) text[body] = static_cast<std::uint8_t>(last.ch);
    std::uint8_t* p = store_.get() + offset;
    p = put_header(p, n, runs, 0, n, 0) + n;
    p = put_run(p, body, first.flags, first.fg, first.bg);
    if (wraps) put_run(p, 1, last.flags, first.fg, first.bg);
    write_ = offset + bytes;
    live_bytes_ += bytes;
    return {offset, bytes};
}

bool History::has_room(std::size_t bytes) const {
    return fits_at(write_, size_ > 0 ? slots_[head_].offset() : write_, store_size_, bytes);
}

std::size_t History::reserve(std::size_t bytes) {
    for (;;) {
        if (store_) {
            const std::size_t begin = size_ > 0 ? slots_[head_].offset() : write_;
            if (write_ >= begin) {
                if (store_size_ - write_ >= bytes) return write_;
                // Strictly below: the write position never catches up with
                // the oldest line, so equal positions always mean unwrapped.
                if (bytes < begin) return write_ = 0;
            } else if (begin - write_ > bytes) {
                return write_;
            }
        }
        relocate(live_bytes_ + bytes + std::max(live_bytes_ / 8, kStoreSlack));
    }
}

void History::relocate(std::size_t bytes) {
    auto store = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    std::size_t at = 0;
    for (std::size_t i = 0; i < size_; ++i) {
        std::size_t k = head_ + i;
        if (k >= slots_.size()) k -= slots_.size();
        const std::size_t length = slots_[k].length();
        if (length) std::memcpy(store.get() + at, store_.get() + slots_[k].offset(), length);
        slots_[k] = Slot(at, length);
        at += length;
    }
    store_ = std::move(store);
    store_size_ = bytes;
    write_ = at;
}

void History::decode(std::size_t i, Line& out, std::uint16_t columns) const {
    out.cells.assign(columns, Cell{});
    out.extras.clear();
    if (i >= size_) return;
    const Slot& s = slot(i);
    if (s.length() == 0) return;

    const std::uint8_t* p = store_.get() + s.offset();
    const std::size_t stored = get<std::uint16_t>(p);
    const std::size_t n = std::min<std::size_t>(stored, columns);
    const std::uint16_t runs = get<std::uint16_t>(p);
    const std::uint16_t extras = get<std::uint16_t>(p);
    const std::uint16_t text_bytes = get<std::uint16_t>(p);
    const std::uint8_t line_flags = *p++;
    const std::uint8_t* text = p;
    const std::uint8_t* run = text + text_bytes;
    const std::uint8_t* extra = run + std::size_t{runs} * kRun;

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
    // Must walk the cells exactly as encoding wrote them.
    for (col = 0; col < n; ++col) {
        Cell& c = out.cells[col];
        c.ch = get_utf8(text);
        if (col + 1 < n && is_wide(c.ch)) {
            c.flags |= CellFlags::WideChar;
            ++col;
            out.cells[col].flags |= CellFlags::WideCharSpacer;
        }
    }
    if ((line_flags & kLastIsLeadingSpacer) && n > 0) out.cells[n - 1].flags |= CellFlags::LeadingWideCharSpacer;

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

void History::clear() {
    std::vector<Slot>().swap(slots_);
    head_ = 0;
    size_ = 0;
    store_.reset();
    store_size_ = 0;
    write_ = 0;
    live_bytes_ = 0;
    std::vector<std::uint8_t>().swap(text_);
    std::vector<std::uint8_t>().swap(runs_);
    std::vector<std::uint8_t>().swap(extras_);
}

std::size_t History::heap_bytes() const {
    return store_size_ + slots_.capacity() * sizeof(Slot) + runs_.capacity() + text_.capacity() + extras_.capacity();
}

}  // namespace vk::vt
