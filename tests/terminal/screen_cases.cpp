/*
 * Turns a text file of terminal test cases into input bytes and expected screens, and words the
 * difference when a screen disagrees with its expectation. loadScreenCases goes line by line, each
 * key changing the latest case, and checks rows and styles against the size only after the last
 * line. Styles are compared as text, so parseStyle and the code that reads a real terminal both
 * build theirs through styleText, which fixes one spelling. unescape turns written escapes into
 * raw bytes, and escape turns raw bytes back so that messages stay readable.
 */
#include "screen_cases.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vk::terminal_tests {
namespace {

std::string readFile(const std::string& path) {
    // Binary mode stops the stream from translating line endings: the bytes of an input-file go
    // into the case exactly as stored.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    // A bare file name gives ".", and "/a.txt" gives an empty folder, which still works because
    // callers join with "/" and get "/name" back.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A newline at the end of the text adds no extra line, while empty lines in between are kept,
    // so "a\n\nb\n" gives three lines and blank screen rows in a rows-file keep their place.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Replaces `out` with the integers in the text, separated by spaces, newlines or 'x', so "80x24"
// gives 80 and 24. Text without numbers succeeds with an empty list, so callers must check the
// count as well as the result. After a failure `out` may hold the numbers read before the bad
// character.
bool parseInts(std::string_view text, std::vector<int>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == 'x')) ++i;
        if (i == text.size()) break;
        int v = 0;
        // from_chars takes a leading minus but skips no blanks, hence the loop above. It stops at
        // the first character that is not a digit; if that is not a separator, the next round
        // fails on it, as with the comma in "80,24".
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
        if (ec != std::errc()) return false;
        out.push_back(v);
        i = static_cast<std::size_t>(end - text.data());
    }
    return true;
}

bool isNumber(std::string_view text, int max) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be consumed, so "7a" is refused although from_chars reads the 7; empty
    // text fails through ec.
    return ec == std::errc() && end == text.data() + text.size() && v >= 0 && v <= max;
}

bool isColor(std::string_view c) {
    if (c.size() == 7 && c[0] == '#') {
        // Capital hex digits are refused because styleColor writes lower case and styles are
        // compared as text: "#FF0000" could never equal "#ff0000".
        for (const char h : c.substr(1))
            if (hexDigit(h) < 0 || (h >= 'A' && h <= 'F')) return false;
        return true;
    }
    if (c.size() > 1 && c[0] == 'p') return isNumber(c.substr(1), 255);
    return isNumber(c, 15);
}

// A style as written in a case, in the form styleText gives; empty when it
// is malformed.
std::string parseStyle(std::string_view text) {
    std::string fg, bg;
    std::vector<std::string_view> attributes;
    bool plain = false;
    std::size_t i = 0;
    while (i < text.size()) {
        // The last word has no space after it, so find gives npos and min turns that into the end
        // of the text. The next start is then one past the end, which ends the loop.
        const std::size_t end = std::min(text.find(' ', i), text.size());
        const std::string_view word = text.substr(i, end - i);
        i = end + 1;
        if (word.empty()) continue;
        if (word == "plain") {
            plain = true;
        } else if (word.starts_with("fg=") && isColor(word.substr(3))) {
            fg = word.substr(3);
        } else if (word.starts_with("bg=") && isColor(word.substr(3))) {
            bg = word.substr(3);
        } else if (std::find(std::begin(kStyleAttributes), std::end(kStyleAttributes), word) !=
                   std::end(kStyleAttributes)) {
            attributes.push_back(word);
        } else {
            return {};
        }
    }
    // The word "plain" must be present exactly when nothing else is. "plain bold" fails because
    // the style comes out as "bold", and empty text fails because it comes out as "plain" without
    // the word having been written.
    const std::string style = styleText(fg, bg, attributes);
    return plain != (style == "plain") ? std::string() : style;
}

}  // namespace

std::string styleColor(StyleColor kind, std::uint32_t value) {
    switch (kind) {
        case StyleColor::named: return std::to_string(value);
        case StyleColor::palette: return "p" + std::to_string(value);
        case StyleColor::rgb: {
            // Room for '#', six digits and the terminating null; the mask below keeps the number
            // from needing more than six digits.
            char text[8];
            std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(value & 0xFFFFFF));
            return text;
        }
    }
    return {};
}

std::string styleText(const std::string& foreground, const std::string& background,
                      const std::vector<std::string_view>& attributes) {
    std::string out;
    const auto add = [&](std::string_view word) {
        if (!out.empty()) out.push_back(' ');
        out += word;
    };
    if (!foreground.empty()) add("fg=" + foreground);
    if (!background.empty()) add("bg=" + background);
    // Walking the fixed table instead of the given list settles the order and drops duplicates:
    // colour "2" with inverse, bold, bold gives "fg=2 bold inverse".
    for (const std::string_view a : kStyleAttributes)
        if (std::find(attributes.begin(), attributes.end(), a) != attributes.end()) add(a);
    return out.empty() ? "plain" : out;
}

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        const char c = text[++i];
        switch (c) {
            case 'e': out.push_back('\x1b'); break;
            case 'r': out.push_back('\r'); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'a': out.push_back('\a'); break;
            case 's': out.push_back(' '); break;
            case 'x': {
                // Here i stands on the 'x', so the digits are at i + 1 and i + 2. A digit beyond
                // the end counts as invalid, which makes a cut-off "\x4" throw instead of reading
                // past the text.
                const int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
                const int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
                if (hi < 0 || lo < 0) throw std::runtime_error("bad \\x escape in: " + std::string(text));
                // "\x41" gives 4 * 16 + 1 = 65, the letter A. The step of two passes the digits,
                // and the loop's own increment moves on to the next character.
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                break;
            }
            // An unknown escape yields the character without its backslash; this is also how a
            // doubled backslash becomes a single one.
            default: out.push_back(c); break;
        }
    }
    return out;
}

std::string escape(std::string_view bytes) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (const char ch : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and index before the start of
        // kHex; as unsigned, 0xc3 is written "\xc3".
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0x1b) {
            out += "\\e";
        } else if (b == '\\') {
            out += "\\\\";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b >= 0x20 && b < 0x7f) {
            out.push_back(ch);
        } else {
            out += "\\x";
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        }
    }
    return out;
}

std::vector<ScreenCase> loadScreenCases(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::vector<std::string> lines = splitLines(readFile(path));
    std::vector<ScreenCase> cases;
    int lineNo = 0;
    // Always throws, so the code after each check can rely on what was checked. lineNo is captured
    // by reference and also counts skipped lines, so the message names the real line.
    const auto fail = [&](const std::string& what) {
        throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": " + what);
    };
    std::vector<int> ints;
    for (const std::string& raw : lines) {
        ++lineNo;
        if (raw.empty() || raw[0] == '#') continue;
        const std::size_t space = raw.find(' ');
        const std::string key = raw.substr(0, space);
        // The key ends at the first space and the rest is kept untouched, further spaces included.
        // A key alone has an empty value, so a bare "row" stands for an empty row.
        const std::string value = space == std::string::npos ? "" : raw.substr(space + 1);
        if (key == "case") {
            if (value.empty()) fail("a case needs a name");
            ScreenCase c;
            c.name = value;
            cases.push_back(std::move(c));
            continue;
        }
        if (cases.empty()) fail("\"" + key + "\" before the first case");
        ScreenCase& c = cases.back();
        if (key == "size") {
            if (!parseInts(value, ints) || ints.size() != 2 || ints[0] < 1 || ints[1] < 1) fail("size is COLUMNSxROWS");
            c.columns = ints[0];
            c.rows = ints[1];
        } else if (key == "input") {
            // Repeated input lines are joined with nothing between them; a line break in the input
            // has to be written as an escape. The contents of an input-file are appended without
            // decoding escapes.
            c.input += unescape(value);
        } else if (key == "reply") {
            c.expected.replies += unescape(value);
            c.checksReplies = true;
        } else if (key == "reverse-video") {
            if (!value.empty()) fail("reverse-video takes no value");
            c.expected.reverseVideo = true;
        } else if (key == "input-file") {
            c.input += readFile(folder + "/" + value);
        } else if (key == "row") {
            c.expected.rows.push_back(rstrip(unescape(value)));
        } else if (key == "rows-file") {
            for (const std::string& row : splitLines(readFile(folder + "/" + value))) c.expected.rows.push_back(rstrip(row));
        } else if (key == "style") {
            // X[-X2] Y STYLE
            const std::size_t a = value.find(' ');
            // When the first space is missing b becomes npos too, so the one check below covers
            // both.
            const std::size_t b = a == std::string::npos ? a : value.find(' ', a + 1);
            if (b == std::string::npos) fail("style is X[-X2] Y STYLE");
            const std::string columns = value.substr(0, a);
            const std::size_t dash = columns.find('-');
            std::vector<int> from, to, row;
            // The range is split at the dash first because parseInts would read "3-5" as 3 and -5.
            // Without a dash, both ends come from the same text and the range is one cell wide.
            if (!parseInts(columns.substr(0, dash), from) || from.size() != 1 ||
                !parseInts(dash == std::string::npos ? columns : columns.substr(dash + 1), to) || to.size() != 1 ||
                !parseInts(value.substr(a + 1, b - a - 1), row) || row.size() != 1 || from[0] < 0 || to[0] < from[0])
                fail("style is X[-X2] Y STYLE");
            const std::string style = parseStyle(value.substr(b + 1));
            if (style.empty()) fail("unknown style \"" + value.substr(b + 1) + "\"");
            // One entry per cell: "3-5 2 bold" adds (3, 2), (4, 2) and (5, 2). The right and
            // bottom limits are checked after the loop, since the size may come later in the case.
            for (int x = from[0]; x <= to[0]; ++x) c.expected.styles.push_back({x, row[0], style});
        } else if (key == "cursor" || key == "cursor-file") {
            const std::string text = key == "cursor" ? value : readFile(folder + "/" + value);
            if (!parseInts(text, ints) || ints.size() < 2 || ints.size() > 3) fail("cursor is X Y [ALT]");
            c.expected.cursorX = ints[0];
            c.expected.cursorY = ints[1];
            // A later cursor line replaces an earlier one completely, including whether the
            // alternate screen is checked.
            c.checksAltScreen = ints.size() == 3;
            c.expected.altScreen = c.checksAltScreen && ints[2] != 0;
        } else {
            fail("unknown key \"" + key + "\"");
        }
    }
    for (ScreenCase& c : cases) {
        // This has to come before the resize below, which would silently cut off surplus rows.
        if (static_cast<int>(c.expected.rows.size()) > c.rows)
            throw std::runtime_error(path + ": case \"" + c.name + "\" lists more rows than its size");
        for (const CellStyle& s : c.expected.styles)
            if (s.x >= c.columns || s.y >= c.rows)
                throw std::runtime_error(path + ": case \"" + c.name + "\" asks for a style outside the screen");
        // Rows not listed are empty; a cursor past the last column (a wrap
        // pending) shows in the last column.
        c.expected.rows.resize(static_cast<std::size_t>(c.rows));
        c.expected.cursorX = std::min(c.expected.cursorX, c.columns - 1);
    }
    return cases;
}

void PrintTo(const Screen& screen, std::ostream* out) {
    *out << "{";
    for (const std::string& row : screen.rows) *out << "|" << row << "| ";
    *out << "cursor (" << screen.cursorX << ", " << screen.cursorY << ")" << (screen.altScreen ? " alternate" : "")
         << (screen.reverseVideo ? " reverse video" : "");
    if (!screen.replies.empty()) *out << " replies \"" << escape(screen.replies) << "\"";
    for (const CellStyle& s : screen.styles) *out << " (" << s.x << ", " << s.y << "): " << s.style;
    *out << "}";
}

std::string describeDifference(const Screen& want, const Screen& got, std::string_view wantName,
                               std::string_view gotName) {
    std::ostringstream out;
    const std::size_t n = std::max(want.rows.size(), got.rows.size());
    for (std::size_t y = 0; y < n; ++y) {
        // The marker tells a row that is absent from one that is present but empty.
        const std::string w = y < want.rows.size() ? want.rows[y] : "<none>";
        const std::string g = y < got.rows.size() ? got.rows[y] : "<none>";
        if (w == g) continue;
        out << "  row " << y << ":\n    " << wantName << ": |" << w << "|\n    " << gotName << ": |" << g << "|\n";
    }
    if (want.cursorX != got.cursorX || want.cursorY != got.cursorY)
        out << "  cursor: " << wantName << " (" << want.cursorX << ", " << want.cursorY << "), " << gotName << " ("
            << got.cursorX << ", " << got.cursorY << ")\n";
    // Styles are paired by position, not by coordinates, so both screens must list the same cells
    // in the same order. vtScreen ensures this by answering its probes in the order given.
    for (std::size_t i = 0; i < std::max(want.styles.size(), got.styles.size()); ++i) {
        const CellStyle w = i < want.styles.size() ? want.styles[i] : CellStyle{0, 0, "<none>"};
        const CellStyle g = i < got.styles.size() ? got.styles[i] : CellStyle{w.x, w.y, "<none>"};
        if (w == g) continue;
        out << "  style of (" << w.x << ", " << w.y << "): " << wantName << " " << w.style << ", " << gotName << " "
            << g.style << "\n";
    }
    if (want.reverseVideo != got.reverseVideo)
        out << "  reverse video: " << wantName << " " << want.reverseVideo << ", " << gotName << " " << got.reverseVideo
            << "\n";
    if (want.replies != got.replies)
        out << "  replies: " << wantName << " \"" << escape(want.replies) << "\", " << gotName << " \""
            << escape(got.replies) << "\"\n";
    if (want.altScreen != got.altScreen)
        out << "  alternate screen: " << wantName << " " << want.altScreen << ", " << gotName << " " << got.altScreen
            << "\n";
    return out.str();
}

}  // namespace vk::terminal_tests
