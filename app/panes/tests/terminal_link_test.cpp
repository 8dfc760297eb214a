/*
 * Checks which link `terminalLinkAt` finds at a position in a line of terminal text, and what
 * `withoutLineSuffix` takes off a path. The table's rows carry the position as a caret inside the
 * text; the parameterized test takes the caret out, asks for the link there and compares the
 * result with the row's expectation. Plain tests cover positions outside the text and the suffix
 * forms directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include <QtCore/QString>

#include "panes/terminal_link.h"

namespace vk::panes {
namespace {

struct LinkCase {
    const char* name;
    const char* text;  // UTF-8; the position is at the first "^" removed
    // Empty when no link is expected; otherwise the resolved target, which can differ from the
    // text on screen: `a%20b.txt` in a file URL is expected as `a b.txt`.
    std::optional<const char*> link;
};

// Failures and test lists name the case, not its bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkAt : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkAt, FindsTheLinkUnderThePosition) {
    QString text = QString::fromUtf8(GetParam().text);
    // Searched after the conversion from UTF-8, so the index counts UTF-16 units: in the surrogate
    // pair row it is 5, where the byte offset would be 7.
    const int position = static_cast<int>(text.indexOf(QLatin1Char('^')));
    ASSERT_GE(position, 0);
    // The position now names the character that followed the caret, so `a.txt^ b.txt` asks about
    // the space at 5.
    text.remove(position, 1);
    const std::optional<QString> got = terminalLinkAt(text, position);
    if (!GetParam().link) {
        EXPECT_FALSE(got) << got->toStdString();
        return;
    }
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->toStdString(), *GetParam().link);
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Terminal, LinkAt,
    ::testing::Values(
        LinkCase{"WebAddress", "see https://example.com/a?b=1#c for ^more", std::nullopt},
        LinkCase{"OnWebAddress", "see https://exa^mple.com/a?b=1#c for more", "https://example.com/a?b=1#c"},
        LinkCase{"WebAddressInParentheses", "(docs at http://h.example/x^y)", "http://h.example/xy"},
        LinkCase{"WebAddressBeforeComma", "http://a.example/^p, then", "http://a.example/p"},
        LinkCase{"QuotedPathWithSpaces", "open \"/tmp/my ^file.txt\" now", "/tmp/my file.txt"},
        LinkCase{"BackquotedPath", "run `./build/o^ut` again", "./build/out"},
        LinkCase{"LocalFileUrl", "file:///home/u/a%20^b.txt", "/home/u/a b.txt"},
        LinkCase{"LocalhostFileUrl", "file://localhost/etc/^hosts", "/etc/hosts"},
        LinkCase{"FileUrlOfAnotherHost", "file://other/etc/^hosts", std::nullopt},
        LinkCase{"FileUrlWithBadEscapes", "file:///a%FF%FE^b", std::nullopt},
        LinkCase{"RelativePathWithLineAndColumn", "error at src/ma^in.cpp:12:3: bad", "src/main.cpp"},
        LinkCase{"AbsolutePathWithLine", "/var/log/sys^log:40", "/var/log/syslog"},
        LinkCase{"HomePath", "edit ~/.con^fig/velkaro", "~/.config/velkaro"},
        LinkCase{"ParentPath", "../lib/^x.h", "../lib/x.h"},
        LinkCase{"BareFileName", "wrote READ^ME.md;", "README.md"},
        LinkCase{"JapaneseSentenceEndingInAPath", "保存先は ~/notes/to^do.txt。", "~/notes/todo.txt"},
        LinkCase{"PlainCommandName", "run ma^ke now", std::nullopt},
        LinkCase{"VersionNumber", "version 1.^2.3", std::nullopt},
        LinkCase{"TwoDotsIsNoBareName", "arch^ive.tar.gz", std::nullopt},
        LinkCase{"PositionOnSpace", "a.txt^ b.txt", std::nullopt},
        LinkCase{"SecondOfTwoPaths", "a/b c/^d", "c/d"},
        LinkCase{"SurrogatePairsCountAsTwo", "\xF0\x9F\x98\x80 a/^b", "a/b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkAt, APositionOutsideTheTextGivesNone) {
    const QString text = QStringLiteral("/tmp/x");
    EXPECT_FALSE(terminalLinkAt(text, -1));
    // The size, here 6, is one past the last valid index.
    EXPECT_FALSE(terminalLinkAt(text, static_cast<int>(text.size())));
    EXPECT_FALSE(terminalLinkAt(QString(), 0));
}

TEST(LinkAt, TheLineSuffixComesOffAPathOnly) {
    EXPECT_EQ(withoutLineSuffix(QStringLiteral("a/b.c:12:3")), QStringLiteral("a/b.c"));
    EXPECT_EQ(withoutLineSuffix(QStringLiteral("a/b.c:12")), QStringLiteral("a/b.c"));
    // A colon left after the numbers goes too, as in compiler messages, while `:x` below stays
    // because it is no number.
    EXPECT_EQ(withoutLineSuffix(QStringLiteral("a/b.c:12:3:")), QStringLiteral("a/b.c"));
    EXPECT_EQ(withoutLineSuffix(QStringLiteral("a/b.c:")), QStringLiteral("a/b.c"));
    EXPECT_EQ(withoutLineSuffix(QStringLiteral("a/b.c:x")), QStringLiteral("a/b.c:x"));
    EXPECT_EQ(withoutLineSuffix(QStringLiteral("a/b.c")), QStringLiteral("a/b.c"));
}

}  // namespace
}  // namespace vk::panes
