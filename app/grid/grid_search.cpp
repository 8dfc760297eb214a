/*
 * Finds a query in a line's text and turns the byte offsets found back into columns; both
 * directions build the text from the same base characters, so the offsets agree.
 */
#include "grid/grid_search.h"

#include <string>

#include "wire/utf8.h"

namespace vk::grid {
namespace {

// The cell's own character: its text up to the zero-width characters.
std::string_view baseCharacter(const GridCell& cell) {
    // An empty cell counts as a space, so each cell adds at least one byte.
    if (cell.text.empty()) return " ";
    std::size_t at = 0;
    wire::next_char(cell.text, at);
    return std::string_view(cell.text).substr(0, at);
}

}  // namespace

std::vector<GridMatch> findInLine(const GridLine& line, std::int32_t lineNumber, std::string_view query) {
    std::vector<GridMatch> out;
    if (query.empty()) return out;
    std::string text;
    text.reserve(line.cells.size());
    for (const GridCell& c : line.cells) text += baseCharacter(c);
    // The search resumes after the match: "aa" in "aaaa" gives 0-2 and 2-4.
    for (std::size_t at = text.find(query); at != std::string::npos; at = text.find(query, at + query.size()))
        out.push_back({lineNumber, static_cast<int>(at), static_cast<int>(at + query.size())});
    return out;
}

GridHighlight cellsOf(const GridLine& line, const GridMatch& match) {
    GridHighlight h{match.line, -1, -1};
    std::size_t offset = 0;
    for (std::size_t c = 0; c < line.cells.size(); ++c) {
        // `next` is the offset just past this cell. For cells "a", "é", "b", bytes 1 to 3 give
        // columns [1, 2).
        const std::size_t next = offset + baseCharacter(line.cells[c]).size();
        if (h.startColumn < 0 && static_cast<std::size_t>(match.start) < next) h.startColumn = static_cast<int>(c);
        if (h.startColumn >= 0 && static_cast<std::size_t>(match.end) <= next) {
            h.endColumn = static_cast<int>(c + 1);
            break;
        }
        offset = next;
    }
    // The match starts past the line's text.
    if (h.startColumn < 0) return {match.line, 0, 0};
    if (h.endColumn < 0) h.endColumn = static_cast<int>(line.cells.size());
    return h;
}

}  // namespace vk::grid
