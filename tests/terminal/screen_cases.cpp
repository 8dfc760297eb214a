#include "screen_cases.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vk::terminal_tests {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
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

bool parseInts(std::string_view text, std::vector<int>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == 'x')) ++i;
        if (i == text.size()) break;
        int v = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
        if (ec != std::errc()) return false;
        out.push_back(v);
        i = static_cast<std::size_t>(end - text.data());
    }
    return true;
}

}  // namespace

std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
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
                const int hi = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
                const int lo = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
                if (hi < 0 || lo < 0) throw std::runtime_error("bad \\x escape in: " + std::string(text));
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                break;
            }
            default: out.push_back(c); break;
        }
    }
    return out;
}

std::string escape(std::string_view bytes) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (const char ch : bytes) {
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
    const auto fail = [&](const std::string& what) {
        throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": " + what);
    };
    std::vector<int> ints;
    for (const std::string& raw : lines) {
        ++lineNo;
        if (raw.empty() || raw[0] == '#') continue;
        const std::size_t space = raw.find(' ');
        const std::string key = raw.substr(0, space);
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
            c.input += unescape(value);
        } else if (key == "input-file") {
            c.input += readFile(folder + "/" + value);
        } else if (key == "row") {
            c.expected.rows.push_back(rstrip(unescape(value)));
        } else if (key == "rows-file") {
            for (const std::string& row : splitLines(readFile(folder + "/" + value))) c.expected.rows.push_back(rstrip(row));
        } else if (key == "cursor" || key == "cursor-file") {
            const std::string text = key == "cursor" ? value : readFile(folder + "/" + value);
            if (!parseInts(text, ints) || ints.size() < 2 || ints.size() > 3) fail("cursor is X Y [ALT]");
            c.expected.cursorX = ints[0];
            c.expected.cursorY = ints[1];
            c.checksAltScreen = ints.size() == 3;
            c.expected.altScreen = c.checksAltScreen && ints[2] != 0;
        } else {
            fail("unknown key \"" + key + "\"");
        }
    }
    for (ScreenCase& c : cases) {
        if (static_cast<int>(c.expected.rows.size()) > c.rows)
            throw std::runtime_error(path + ": case \"" + c.name + "\" lists more rows than its size");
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
         << "}";
}

std::string describeDifference(const Screen& want, const Screen& got, std::string_view wantName,
                               std::string_view gotName) {
    std::ostringstream out;
    const std::size_t n = std::max(want.rows.size(), got.rows.size());
    for (std::size_t y = 0; y < n; ++y) {
        const std::string w = y < want.rows.size() ? want.rows[y] : "<none>";
        const std::string g = y < got.rows.size() ? got.rows[y] : "<none>";
        if (w == g) continue;
        out << "  row " << y << ":\n    " << wantName << ": |" << w << "|\n    " << gotName << ": |" << g << "|\n";
    }
    if (want.cursorX != got.cursorX || want.cursorY != got.cursorY)
        out << "  cursor: " << wantName << " (" << want.cursorX << ", " << want.cursorY << "), " << gotName << " ("
            << got.cursorX << ", " << got.cursorY << ")\n";
    if (want.altScreen != got.altScreen)
        out << "  alternate screen: " << wantName << " " << want.altScreen << ", " << gotName << " " << got.altScreen
            << "\n";
    return out.str();
}

}  // namespace vk::terminal_tests
