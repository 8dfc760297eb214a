#include "terminal/view/paragraph_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include <QtCore/QString>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

namespace vk::terminal::view {
namespace {

std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)); }

// The bits of a double, with both zeros alike as they compare equal.
std::uint64_t doubleBits(double v) { return v == 0 ? 0 : std::bit_cast<std::uint64_t>(v); }

// The smallest rectangle of the image that holds every pixel with ink.
QRect inkBounds(const QImage& image) {
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

std::size_t GlyphKey::hash() const {
    std::size_t h = codepoint;
    if (!joined.empty()) h = mix(h, std::hash<std::u32string>{}(joined));
    h = mix(h, flags);
    h = mix(h, color);
    h = mix(h, static_cast<std::size_t>(cells));
    h = mix(h, doubleBits(textScale));
    h = mix(h, doubleBits(devicePixelRatio));
    return h;
}

std::uint64_t ParagraphCache::memoKey(const GlyphKey& key) {
    if (!key.joined.empty() || key.codepoint >= (1u << 21) || key.flags >= (1u << 8) || key.cells < 1 || key.cells > 3)
        return 0;
    // The colour in the low half; the codepoint, flags, cells and a top bit
    // that no empty slot has in the high half.
    const std::uint32_t high = key.codepoint | key.flags << 21 | static_cast<std::uint32_t>(key.cells) << 29 | 1u << 31;
    return std::uint64_t{high} << 32 | key.color;
}

ParagraphCache::MemoSlot* ParagraphCache::memoSet(std::uint64_t packed) {
    // The last steps of MurmurHash3: every bit of the key reaches the top
    // bits, which pick the set.
    std::uint64_t x = packed;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return &memo_[static_cast<std::size_t>(x >> (64 - kMemoSetBits)) * kMemoWays];
}

ParagraphCache::MemoSlot* ParagraphCache::memoSetFor(const GlyphKey& key, std::uint64_t packed) {
    if (!packed) return nullptr;
    if (key.textScale != memoTextScale_ || key.devicePixelRatio != memoDevicePixelRatio_) {
        resetMemo();
        memoTextScale_ = key.textScale;
        memoDevicePixelRatio_ = key.devicePixelRatio;
    }
    return memoSet(packed);
}

void ParagraphCache::remember(MemoSlot* set, std::uint64_t packed, List::iterator entry) {
    std::move_backward(set, set + kMemoWays - 1, set + kMemoWays);
    set[0] = MemoSlot{packed, entry};
}

void ParagraphCache::forget(List::iterator entry) {
    const std::uint64_t packed = memoKey(entry->key);
    if (!packed) return;
    MemoSlot* set = memoSet(packed);
    for (int way = 0; way < kMemoWays; ++way)
        if (set[way].key == packed && set[way].entry == entry) set[way] = MemoSlot{};
}

void ParagraphCache::resetMemo() { memo_.fill(MemoSlot{}); }

void ParagraphCache::touch(List::iterator it) {
    if (it != entries_.begin()) entries_.splice(entries_.begin(), entries_, it);
}

const GlyphLayout* ParagraphCache::getLayoutFromCache(const GlyphKey& key) {
    const std::uint64_t packed = memoKey(key);
    MemoSlot* set = memoSetFor(key, packed);
    if (set) {
        for (int way = 0; way < kMemoWays; ++way) {
            if (set[way].key != packed) continue;
            const List::iterator entry = set[way].entry;
            std::rotate(set, set + way, set + way + 1);
            touch(entry);
            return &entry->layout;
        }
    }
    const auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    touch(it->second);
    if (set) remember(set, packed, it->second);
    return &it->second->layout;
}

const GlyphLayout& ParagraphCache::performAndCacheLayout(const QString& text, const TextStyle& style,
                                                         const GlyphBox& box, const GlyphKey& key) {
    if (const GlyphLayout* cached = getLayoutFromCache(key)) return *cached;

    // Room for a cell on either side: italic and wide glyphs may reach past
    // their cells, and keep what they draw there.
    const double dpr = box.devicePixelRatio;
    const double margin = std::ceil(box.width / key.cells);
    const int width = static_cast<int>(std::ceil((box.width + 2 * margin) * dpr));
    const int height = static_cast<int>(std::ceil(box.height * dpr));
    QImage canvas(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    canvas.setDevicePixelRatio(dpr);
    {
        QPainter p(&canvas);
        p.setFont(style.font);
        p.setPen(style.color);
        // A glyph narrower or wider than its cells (one from a fall-back
        // font) is centred on them, so it never reaches into a neighbour
        // more on one side than the other.
        const double shift = (box.width - QFontMetricsF(style.font).horizontalAdvance(text)) / 2;
        p.drawText(QPointF(margin + shift, box.baseline), text);
    }

    GlyphLayout layout;
    const QRect ink = inkBounds(canvas);
    if (!ink.isNull()) {
        layout.image = canvas.copy(ink);
        layout.image.setDevicePixelRatio(dpr);
        layout.offset = QPointF(ink.x() / dpr - margin, ink.y() / dpr);
    }

    if (map_.size() >= maxEntries_ && !entries_.empty()) {
        const List::iterator last = std::prev(entries_.end());
        forget(last);
        map_.erase(last->key);
        entries_.pop_back();
    }
    entries_.push_front(Entry{key, std::move(layout)});
    map_.emplace(key, entries_.begin());
    const std::uint64_t packed = memoKey(key);
    if (MemoSlot* set = memoSetFor(key, packed)) remember(set, packed, entries_.begin());
    return entries_.front().layout;
}

void ParagraphCache::clear() {
    map_.clear();
    entries_.clear();
    resetMemo();
}

}  // namespace vk::terminal::view
