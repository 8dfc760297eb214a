// The text the raw pane copies, searches and finds links in, read from the
// emulator's cells.

#include <gtest/gtest.h>

#include "panes/buffer_text.h"
#include "terminal/core/buffer.h"
#include "terminal/core/terminal.h"

namespace vk::panes {
namespace {

using terminal::BufferRangeLine;
using terminal::CellOffset;

class BufferText : public ::testing::Test {
protected:
    BufferText() { t.resize(10, 4); }
    QString text(CellOffset a, CellOffset b) { return rangeText(t.buffer(), BufferRangeLine{a, b}); }
    QString line(int y) { return lineText(t.buffer().lines()[y]); }

    terminal::Terminal t{100};
};

TEST_F(BufferText, GapsReadAsSpacesAndWideCharactersOnce) {
    t.write("a\tb\r\n\xE6\x97\xA5\xE6\x9C\xAC!\r\n\x1b[5Cx");
    EXPECT_EQ(line(0), QStringLiteral("a       b "));
    EXPECT_EQ(line(1), QStringLiteral("日本!     "));
    EXPECT_EQ(line(2), QStringLiteral("     x    "));
    // Half of a wide character is not the character.
    EXPECT_EQ(lineText(t.buffer().lines()[1], 1, 3), QString());
    EXPECT_EQ(lineText(t.buffer().lines()[1], 0, 4), QStringLiteral("日本"));
}

TEST_F(BufferText, SoftWrappedLinesJoinAndEitherDirectionGivesTheSame) {
    // "0123456789abc" wraps after ten columns; "x  " ends with spaces.
    t.write("0123456789abc\r\nx  \r\nlast");
    const QString forward = text({2, 0}, {3, 3});
    EXPECT_EQ(forward, QStringLiteral("23456789abc\nx\nlas"));
    EXPECT_EQ(text({3, 3}, {2, 0}), forward);
    // A word cut by the wrap stays whole; the trailing blank lines go.
    EXPECT_EQ(text({5, 0}, {10, 2}), QStringLiteral("56789abc\nx"));
    // Lines outside the buffer are skipped.
    EXPECT_EQ(text({0, 3}, {10, 50}), QStringLiteral("last"));
}

}  // namespace
}  // namespace vk::panes
