/*
 * Holds the client's outgoing messages to their exact JSON text, character for character.
 * Comparing text and not parsed values also fixes the order of the keys, the escaping and the
 * absence of spaces. The builders are checked in one table; the create message is one object that
 * gains fields step by step, so each check builds on the assignments before it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "net/client_msg.h"

namespace vk::net {
namespace {

TEST(ClientMsg, EachBuilderWritesItsExactText) {
    struct Case {
        QString built;
        const char* expected;
    };
    // 9223372036854775807 has no exact double, which would round it to 9223372036854775808, so
    // this case shows that since_seq is written as a whole number. The 70000 columns and -1 rows
    // beside it show that sizes are written as given, without clamping.
    const qint64 big = std::numeric_limits<qint64>::max();
    const Case cases[] = {
        {ClientMsg::resize(120, 40), R"({"type":"resize","cols":120,"rows":40})"},
        {ClientMsg::attach(QStringLiteral("s-1"), 4096, 80, 24),
         R"({"type":"attach","session_id":"s-1","since_seq":4096,"cols":80,"rows":24})"},
        {ClientMsg::attach(QStringLiteral("s-1"), 0, 80, 24, QStringLiteral("grid")),
         R"({"type":"attach","session_id":"s-1","since_seq":0,"cols":80,"rows":24,"mode":"grid","grid_scroll":true})"},
        {ClientMsg::attach(QStringLiteral("s"), big, 70000, -1),
         R"({"type":"attach","session_id":"s","since_seq":9223372036854775807,"cols":70000,"rows":-1})"},
        {ClientMsg::scrollback(-200, 200), R"({"type":"scrollback_request","from_line":-200,"lines":200})"},
        {ClientMsg::search(QStringLiteral("needle")),
         R"({"type":"search","query":"needle","from_line":0,"direction":"backward"})"},
        {ClientMsg::search(QStringLiteral("\"a\\b\"\n\t検索")),
         R"({"type":"search","query":"\"a\\b\"\n\t検索","from_line":0,"direction":"backward"})"},
        {ClientMsg::search(QString(QChar(0x01))),
         R"({"type":"search","query":"\u0001","from_line":0,"direction":"backward"})"},
        {ClientMsg::copyRange(-3, 0, 2, 79),
         R"({"type":"copy_range","start_line":-3,"start_col":0,"end_line":2,"end_col":79})"},
    };
    // The expected texts are narrow literals with Japanese in them, so they are decoded as UTF-8
    // before the comparison.
    for (const Case& c : cases) EXPECT_EQ(c.built, QString::fromUtf8(c.expected));
}

TEST(CreateMessage, LeavesOutWhatIsAbsentOrEmptyAndAddsTheGridModeLast) {
    CreateMessage m;
    m.cols = 100;
    m.rows = 30;
    EXPECT_EQ(m.toText(), QStringLiteral(R"({"type":"create","cols":100,"rows":30})"));

    // A null QString that was assigned still counts as present and is written as "". Leaving the
    // key out takes a field that was not set.
    m.accountId = QString();
    EXPECT_EQ(m.toText(), QStringLiteral(R"({"type":"create","account_id":"","cols":100,"rows":30})"));

    m.accountId = QStringLiteral("acc");
    m.cwd = QStringLiteral("/work/a b");
    m.cmd = {QStringLiteral("claude"), QStringLiteral("--session-id"), QStringLiteral("x")};
    m.name = QStringLiteral("名前");
    EXPECT_EQ(m.toText(), QStringLiteral(R"({"type":"create","account_id":"acc","cols":100,"rows":30,"cwd":"/work/a b",)"
                                         R"("cmd":["claude","--session-id","x"],"name":"名前"})"));
    // The two grid keys come after the name, so checking the end of the text is enough here; what
    // precedes them was compared in full above.
    m.gridMode = true;
    EXPECT_TRUE(m.toText().endsWith(QStringLiteral(R"("name":"名前","mode":"grid","grid_scroll":true})")));
}

}  // namespace
}  // namespace vk::net
