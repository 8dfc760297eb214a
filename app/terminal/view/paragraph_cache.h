#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include <QtCore/QPointF>
#include <QtGui/QImage>
#include <QtGui/qrgb.h>

#include "terminal/view/terminal_style.h"

class QString;

namespace vk::terminal::view {

// Everything a cached glyph image depends on while the font settings stay
// the same (the cache is emptied when they change). Lookups compare whole
// keys: two cells share an image only when they draw the same thing.
struct GlyphKey {
    char32_t codepoint = 0;
    std::u32string joined;      // zero-width characters joined to the cell
    std::uint32_t flags = 0;    // bold, italic and underline bits of the cell
    QRgb color = 0;             // the glyph colour, alpha included
    int cells = 1;              // 2 for a double-width character
    double textScale = 1.0;
    double devicePixelRatio = 1.0;

    bool operator==(const GlyphKey&) const = default;
    std::size_t hash() const;
};

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& key) const noexcept { return key.hash(); }
};

// One laid-out glyph: the pixels that carry ink, and where they go relative
// to the cell's top-left corner. A null image draws nothing (a space).
struct GlyphLayout {
    QImage image;
    QPointF offset;
};

// Where a glyph is laid out: the cell box it belongs to and its baseline.
struct GlyphBox {
    double width = 0;     // of all the cells the glyph takes
    int height = 0;
    double baseline = 0;  // from the top of the cell
    double devicePixelRatio = 1.0;
};

// Laid-out glyphs, least recently used dropped first.
class ParagraphCache {
public:
    static constexpr std::size_t kMaxEntries = 10240;

    // Holds at most `maxEntries` glyphs.
    explicit ParagraphCache(std::size_t maxEntries = kMaxEntries) : maxEntries_(maxEntries) {}
    // The map and the memo point into the list: a copy would point into the
    // original.
    ParagraphCache(const ParagraphCache&) = delete;
    ParagraphCache& operator=(const ParagraphCache&) = delete;

    // The entry becomes the most recent one; null when absent.
    const GlyphLayout* getLayoutFromCache(const GlyphKey& key);
    // Lays `text` out in `style` inside `box`, stores it under `key`.
    const GlyphLayout& performAndCacheLayout(const QString& text, const TextStyle& style, const GlyphBox& box,
                                             const GlyphKey& key);
    void clear();
    std::size_t size() const { return map_.size(); }

private:
    struct Entry {
        GlyphKey key;
        GlyphLayout layout;
    };
    using List = std::list<Entry>;

    // A screen repeats a few hundred glyphs thousands of times, nearly all
    // of them single characters: a small table in front of the map finds
    // those by a few bits of the key, without hashing and comparing whole
    // keys. A slot holds the key's small fields packed into one word; the
    // text scale and pixel ratio are the memo's own, and a lookup under
    // others starts it afresh. A slot goes with its entry (dropped, or the
    // cache cleared), so it never points at one that is gone.
    struct MemoSlot {
        std::uint64_t key = 0;  // 0: empty
        List::iterator entry;
    };
    // Sets of four slots, a cache line each: a few glyphs whose keys pick
    // the same set stay side by side instead of pushing each other out.
    static constexpr int kMemoSetBits = 9;
    static constexpr int kMemoWays = 4;  // a set's most recent first
    static_assert(sizeof(MemoSlot) * kMemoWays == 64);
    // The packed key, or 0 for a key the memo does not hold.
    static std::uint64_t memoKey(const GlyphKey& key);
    MemoSlot* memoSet(std::uint64_t packed);
    // The set of a key the memo holds, the memo started afresh if it was
    // kept under another scale or pixel ratio; null for any other key.
    MemoSlot* memoSetFor(const GlyphKey& key, std::uint64_t packed);
    // `entry` becomes the most recent of its set; the least recent leaves.
    void remember(MemoSlot* set, std::uint64_t packed, List::iterator entry);
    // Empties the slot of an entry about to be dropped.
    void forget(List::iterator entry);
    void resetMemo();
    void touch(List::iterator it);

    std::size_t maxEntries_;
    List entries_;  // most recent first
    std::unordered_map<GlyphKey, List::iterator, GlyphKeyHash> map_;
    alignas(64) std::array<MemoSlot, (std::size_t{1} << kMemoSetBits) * kMemoWays> memo_{};
    double memoTextScale_ = 1.0;
    double memoDevicePixelRatio_ = 1.0;
};

}  // namespace vk::terminal::view
