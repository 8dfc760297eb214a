#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vk::terminal_tests {

// What a person sees of a terminal: each screen row as text (a blank for an
// empty cell, a wide character once, zero-width characters after the
// character they join, trailing blanks left out) and the cursor.
struct Screen {
    std::vector<std::string> rows;
    int cursorX = 0;
    int cursorY = 0;
    bool altScreen = false;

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
};

// Reads a screen-case file; files it names are read from its folder. Throws
// std::runtime_error naming the file and line of anything malformed.
std::vector<ScreenCase> loadScreenCases(const std::string& path);

// Decodes the escapes of an input or row text: \e \r \n \t \b \a \s \\ \xHH.
std::string unescape(std::string_view text);
// The reverse, for messages: bytes outside printable ASCII as escapes.
std::string escape(std::string_view bytes);

// A readable account of two screens that differ, row by row.
std::string describeDifference(const Screen& want, const Screen& got, std::string_view wantName = "expected",
                               std::string_view gotName = "got");

}  // namespace vk::terminal_tests
