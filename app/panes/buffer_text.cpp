/*
 * Turns buffer cells into UTF-16 text. rangeText walks the lines of a normalized range and has
 * lineText read each line's share; lineText decides cell by cell what to emit, and appendCodePoint
 * encodes it.
 */
#include "panes/buffer_text.h"

#include <algorithm>

#include "terminal/core/buffer.h"
#include "terminal/core/buffer_line.h"

namespace vk::panes {
namespace {

void appendCodePoint(QString& out, char32_t cp) {
    if (cp < 0x10000) {
        out.append(QChar(static_cast<char16_t>(cp)));
    } else {
        out.append(QChar::highSurrogate(cp));
        out.append(QChar::lowSurrogate(cp));
    }
}

void trimEnd(QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    s.truncate(n);
}

}  // namespace

QString lineText(const terminal::BufferLine& line, int from, int to) {
    from = std::max(from, 0);
    to = std::min(to, line.length());
    QString out;
    if (from >= to) return out;
    out.reserve(to - from);
    for (int i = from; i < to; ++i) {
        const char32_t cp = line.getCodePoint(i);
        if (cp == 0) {
            // A zero after a cell of width 2 is that character's second half: with a wide
            // character at 4, cell 5 adds nothing, even when `from` is 5.
            if (i > 0 && line.getWidth(i - 1) == 2) continue;
            out.append(QLatin1Char(' '));
            continue;
        }
        // With `to` at 5, a wide character at 4 gives 4 + 2 > 5 and is dropped with its joined
        // code points.
        if (i + line.getWidth(i) > to) continue;
        appendCodePoint(out, cp);
        if (line.hasJoined())
            for (const char32_t z : line.getJoined(i)) appendCodePoint(out, z);
    }
    return out;
}

QString rangeText(const terminal::Buffer& buffer, const terminal::BufferRangeLine& range) {
    const terminal::BufferRangeLine r = range.normalized();
    const terminal::LineRing& lines = buffer.lines();
    QString out;
    const int first = std::max(r.begin.y, 0);
    const int last = std::min(r.end.y, lines.length() - 1);
    for (int y = first; y <= last; ++y) {
        const terminal::BufferLine& line = lines[y];
        QString text = lineText(line, y == r.begin.y ? r.begin.x : 0, y == r.end.y ? r.end.x : line.length());
        const bool joinsNext = y < last && lines[y + 1].isWrapped();
        // Not trimmed: spaces at the wrap lie inside the joined line, and removing them would run
        // two words together.
        if (joinsNext) {
            out += text;
            continue;
        }
        trimEnd(text);
        out += text;
        out += QLatin1Char('\n');
    }
    trimEnd(out);
    return out;
}

}  // namespace vk::panes
