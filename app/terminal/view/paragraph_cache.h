#pragma once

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
    List entries_;  // most recent first
    std::unordered_map<GlyphKey, List::iterator, GlyphKeyHash> map_;
};

}  // namespace vk::terminal::view
