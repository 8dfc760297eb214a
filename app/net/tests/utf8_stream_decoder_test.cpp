#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include "net/utf8_stream_decoder.h"

namespace vk::net {
namespace {

QString fffd(int n) { return QString(n, QChar(0xFFFD)); }

TEST(Utf8StreamDecoder, JoinsSplitCharactersAndReplacesEachIllFormedPart) {
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        QStringList texts;  // what reaches the callback, call by call
    };
    const Case cases[] = {
        {"ascii", {"ab", "c"}, {"ab", "c"}},
        {"three bytes split 1 + 2", {"\xE3", "\x81\x82"}, {"あ"}},
        {"three bytes split 2 + 1", {"x\xE3\x81", "\x82y"}, {"x", "あy"}},
        {"four bytes over three messages", {"\xF0\x9F", "\x98", "\x80!"}, {"😀!"}},
        {"a broken pair", {"\xC3\x28"}, {fffd(1) + "("}},
        {"overlong", {"\xE0\x80\x80"}, {fffd(3)}},
        {"surrogate", {"\xED\xA0\x80"}, {fffd(3)}},
        {"past U+10FFFF", {"\xF4\x90\x80\x80"}, {fffd(4)}},
        {"cut by a new character across messages", {"\xE3\x81", "A"}, {fffd(1) + "A"}},
        {"a stray continuation byte", {"\x80z"}, {fffd(1) + "z"}},
        {"an invalid lead byte", {"\xFF\xC0\xC1"}, {fffd(3)}},
        {"an unfinished sequence waits", {"\xF0\x9F\x98"}, {}},
        {"empty messages pass nothing", {"", "\xE3", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList got;
        Utf8StreamDecoder decoder([&](const QString& t) { got << t; });
        for (const QByteArray& chunk : c.chunks) decoder.add(chunk);
        EXPECT_EQ(got, c.texts);
    }
}

TEST(Utf8StreamDecoder, ResetForgetsAnUnfinishedSequence) {
    QStringList got;
    Utf8StreamDecoder decoder([&](const QString& t) { got << t; });
    decoder.add("\xE3\x81");
    decoder.reset();
    decoder.add("A");
    EXPECT_EQ(got, QStringList{QStringLiteral("A")});
}

}  // namespace
}  // namespace vk::net
