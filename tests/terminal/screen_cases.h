#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vk::terminal_tests {

// The colours and attributes of one cell, as a case writes them: "plain", or
// "fg=C", "bg=C" (each left out when the colour is the default) and the
// attributes, in that order. C is a colour 0-15, pN for entry N of the
// 256-colour palette, or #rrggbb.
struct CellStyle {
    int x = 0;
    int y = 0;
    std::string style;

    bool operator==(const CellStyle&) const = default;
};

// What a person sees of a terminal: each screen row as text (a blank for an
// empty cell, a wide character once, zero-width characters after the
// character they join, trailing blanks left out), the cursor, whether the
// whole screen is shown in reverse video, and the style of each cell a case
// asks about; and what the terminal answered the program, in order.
struct Screen {
    std::vector<std::string> rows;
    int cursorX = 0;
    int cursorY = 0;
    bool altScreen = false;
    bool reverseVideo = false;
    std::vector<CellStyle> styles;
    std::string replies;

    bool operator==(const Screen&) const = default;
};

// For test messages: the rows and the cursor.
void PrintTo(const Screen& screen, std::ostream* out);

// One case of the screen-case format (fixtures/screens.txt says how it is
// written): bytes written at a size, and the screen they must give.
struct ScreenCase {
    std::string name;
    int columns = 80;
    int rows = 24;
    std::string input;
    Screen expected;
    // False when the case gives no alternate-screen state to check.
    bool checksAltScreen = false;
    // False when the case lists no reply: what the terminal answers is then
    // not compared (the engines answer some queries each as itself).
    bool checksReplies = false;

    // `got` with what the case does not check taken from its expectation.
    Screen asChecked(Screen got) const {
        if (!checksAltScreen) got.altScreen = expected.altScreen;
        if (!checksReplies) got.replies = expected.replies;
        return got;
    }
};

// Reads a screen-case file; files it names are read from its folder. Throws
// std::runtime_error naming the file and line of anything malformed.
std::vector<ScreenCase> loadScreenCases(const std::string& path);

// The attributes a style can name, in the order it names them.
inline constexpr std::string_view kStyleAttributes[] = {"bold",  "faint",   "italic",    "underline",
                                                        "blink", "inverse", "invisible", "strike"};
enum class StyleColor { named, palette, rgb };
// A colour other than the default as a style names it.
std::string styleColor(StyleColor kind, std::uint32_t value);
// A style from its colours ("" for the default) and its attributes (each one
// of kStyleAttributes, in any order).
std::string styleText(const std::string& foreground, const std::string& background,
                      const std::vector<std::string_view>& attributes);
// The cells to look at, for an engine's adapter: those the style checks name.
using StyleProbes = std::span<const CellStyle>;

// Decodes the escapes of an input or row text: \e \r \n \t \b \a \s \\ \xHH.
std::string unescape(std::string_view text);
// The reverse, for messages: bytes outside printable ASCII as escapes.
std::string escape(std::string_view bytes);

// A readable account of two screens that differ, row by row.
std::string describeDifference(const Screen& want, const Screen& got, std::string_view wantName = "expected",
                               std::string_view gotName = "got");

}  // namespace vk::terminal_tests
