#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include "grid/grid_model.h"
#include "wire/frame.h"

// Readable QString and QByteArray values in GoogleTest's failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toStdString() << "\" (" << b.toHex(' ').toStdString() << ')';
}

namespace vk::grid {

inline wire::GridFrame screenFrame(wire::FrameKind kind, std::vector<wire::GridRow> rows = {},
                                   std::uint16_t columns = 8) {
    wire::GridFrame f;
    f.kind = kind;
    f.epoch = 1;
    f.columns = columns;
    f.attrs = {wire::AttrDef::default_attr()};
    f.row_count = static_cast<std::uint16_t>(rows.size());
    f.rows = std::move(rows);
    return f;
}

// The text of history line n (n < 0) on the test server: "L" and -n.
inline std::string lineText(std::int64_t line) { return "L" + std::to_string(-line); }

// What the server answers to a request while it holds `history` lines:
// from the request's line held to [-history, -1], up to its count of lines;
// nothing without history. `shift`: that many lines of output came since
// line n read lineText(n), which is now at n - shift.
inline std::optional<wire::GridFrame> serverAnswer(const HistoryRequest& r, std::int64_t history,
                                                   std::uint16_t columns = 8, std::int64_t shift = 0) {
    if (history == 0) return std::nullopt;
    const std::int64_t start = std::clamp<std::int64_t>(r.fromLine, -history, -1);
    const std::int64_t count = std::min<std::int64_t>(-start, r.lines);
    wire::GridFrame f = screenFrame(wire::FrameKind::History, {}, columns);
    f.base_line = static_cast<std::int32_t>(start);
    for (std::int64_t i = 0; i < count; ++i)
        f.rows.push_back({static_cast<std::uint64_t>(i), 0, {{0, columns, lineText(start + i + shift)}}});
    f.row_count = static_cast<std::uint16_t>(f.rows.size());
    return f;
}

}  // namespace vk::grid
