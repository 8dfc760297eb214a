#include "terminal/view/paragraph_cache.h"

#include <cmath>

#include <QtCore/QString>
#include <QtGui/QPainter>

namespace vk::terminal::view {
namespace {

std::size_t mix(std::size_t h, std::size_t v) { return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2)); }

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
    std::size_t h = std::hash<std::uint32_t>{}(codepoint);
    if (!joined.empty()) h = mix(h, std::hash<std::u32string>{}(joined));
    h = mix(h, flags);
    h = mix(h, color);
    h = mix(h, static_cast<std::size_t>(cells));
    h = mix(h, std::hash<double>{}(textScale));
    h = mix(h, std::hash<double>{}(devicePixelRatio));
    return h;
}

const GlyphLayout* ParagraphCache::getLayoutFromCache(const GlyphKey& key) {
    const auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    if (it->second != entries_.begin()) entries_.splice(entries_.begin(), entries_, it->second);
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
        p.drawText(QPointF(margin, box.baseline), text);
    }

    GlyphLayout layout;
    const QRect ink = inkBounds(canvas);
    if (!ink.isNull()) {
        layout.image = canvas.copy(ink);
        layout.image.setDevicePixelRatio(dpr);
        layout.offset = QPointF(ink.x() / dpr - margin, ink.y() / dpr);
    }

    if (map_.size() >= kMaxEntries) {
        map_.erase(entries_.back().key);
        entries_.pop_back();
    }
    entries_.push_front(Entry{key, std::move(layout)});
    map_.emplace(key, entries_.begin());
    return entries_.front().layout;
}

void ParagraphCache::clear() {
    map_.clear();
    entries_.clear();
}

}  // namespace vk::terminal::view
