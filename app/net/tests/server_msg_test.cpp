/*
 * Feeds JSON texts to ServerMsg::tryParse and checks which alternative of the kind variant comes
 * out, or that nothing does. A table first fixes what is accepted and what is dropped; the tests
 * after it take single messages apart and check their fields, the defaults for absent ones, and
 * the cut of an overlong error message. Nearly all texts go through parse, and as<T> builds on it
 * to hand back the struct itself. No server or event loop is involved, and the tests share no
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "net/server_msg.h"

namespace vk::net {
namespace {

std::optional<ServerMsg> parse(const char* text) { return ServerMsg::tryParse(QString::fromUtf8(text)); }

// Parses text and returns its message as a T. A text that is dropped or gives another kind fails
// the test but does not end it: the caller gets a default T and its own expectations still run. T
// therefore has to be default-constructible.
template <typename T>
T as(const char* text) {
    auto m = parse(text);
    EXPECT_TRUE(m.has_value()) << text;
    // The expectation above only records a failure, so an empty optional still gets here and must
    // be tested before m->kind is touched.
    if (!m || !std::holds_alternative<T>(m->kind)) {
        ADD_FAILURE() << "wrong kind for " << text;
        return T{};
    }
    return std::get<T>(m->kind);
}

// Which class each text gives, or nothing (-1).
TEST(ServerMsg, ParseTable) {
    struct Case {
        const char* text;
        // The position of the alternative in the kind variant, so reordering or inserting
        // alternatives there shifts these numbers: welcome is 0 and notice 11 in the present
        // order.
        int kind;
    };
    const Case cases[] = {
        {R"({"type":"welcome","protocol":1,"server":"velkaro","features":["raw","grid"]})", 0},
        {R"({"type":"attached","session_id":"s"})", 1},
        {R"({"type":"resync","from_seq":10,"truncated":true})", 2},
        {R"({"type":"exit","code":0,"signal":null})", 3},
        {R"({"type":"pong","ts":null})", 4},
        {R"({"type":"clipboard","kind":"store","text":"x"})", 5},
        {R"({"type":"clipboard_data","text":"x"})", 6},
        {R"({"type":"search_result","matches":[[-1,0,3]],"complete":true})", 7},
        {R"({"type":"title","title":"vim"})", 8},
        {R"({"type":"bell"})", 9},
        {R"({"type":"bell","extra":[1,{"deep":true}]})", 9},
        {R"({"type":"error","code":"unknown_session","message":"m"})", 10},
        {R"(  {"message":"m","type":"error"}  )", 10},
        {R"({"type":"notice","code":"session_unsaved","message":"m"})", 11},
        {R"({"type":"notice"})", 11},
        // Not messages.
        {R"({"type":"Welcome","protocol":1})", -1},
        {R"({"type":"ping"})", -1},
        {R"({"type":5})", -1},
        {R"({"type":null})", -1},
        {R"({"kind":"bell"})", -1},
        {R"(["bell"])", -1},
        {"", -1},
        {"null", -1},
        {"\"bell\"", -1},
        {R"({"type":"bell"} x)", -1},
        {R"({"type":"bell")", -1},
        // Known kinds with a malformed field are dropped whole.
        {R"({"type":"welcome","protocol":"1"})", -1},
        {R"({"type":"welcome","server":1})", -1},
        {R"({"type":"welcome","features":"grid"})", -1},
        {R"({"type":"welcome","features":[1]})", -1},
        {R"({"type":"attached","cols":"80"})", -1},
        {R"({"type":"attached","cols":80.0})", -1},
        {R"({"type":"attached","seq":9223372036854775808})", -1},
        {R"({"type":"attached","status":1})", -1},
        {R"({"type":"attached","grid_epoch":1.5})", -1},
        {R"({"type":"attached","truncated":0})", -1},
        {R"({"type":"resync","from_seq":"1"})", -1},
        {R"({"type":"resync","truncated":"no"})", -1},
        {R"({"type":"exit","code":1.5})", -1},
        {R"({"type":"exit","signal":9})", -1},
        {R"({"type":"pong","ts":"now"})", -1},
        {R"({"type":"clipboard","kind":1})", -1},
        {R"({"type":"clipboard_data","text":[]})", -1},
        {R"({"type":"search_result","matches":[[1,2]]})", -1},
        {R"({"type":"search_result","matches":[5]})", -1},
        {R"({"type":"search_result","matches":[[1,2,"3"]]})", -1},
        {R"({"type":"search_result","complete":1})", -1},
        {R"({"type":"title","title":5})", -1},
        {R"({"type":"error","code":404})", -1},
        {R"({"type":"notice","message":false})", -1},
    };
    for (const Case& c : cases) {
        auto m = parse(c.text);
        // The cast makes the index signed so that it can share a type with -1. For example, a
        // "ping" text gives no message and so -1, while "bell" gives 9.
        EXPECT_EQ(m ? static_cast<int>(m->kind.index()) : -1, c.kind) << c.text;
    }
    // Balanced, valid JSON in an unknown field of a bell. The table shows that a bell with a
    // shallow extra field is accepted, so it is the 100 nested arrays that get this one refused.
    std::string deep = R"({"type":"bell","x":)" + std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_FALSE(ServerMsg::tryParse(QString::fromStdString(deep)));
}

TEST(ServerMsg, AttachedKeepsItsFieldsAndDefaults) {
    AttachedMsg bare = as<AttachedMsg>(R"({"type":"attached","session_id":"s1"})");
    EXPECT_EQ(bare.sessionId, QStringLiteral("s1"));
    EXPECT_EQ(bare.cols, 80);
    EXPECT_EQ(bare.rows, 24);
    EXPECT_EQ(bare.seq, 0);
    EXPECT_FALSE(bare.truncated);
    EXPECT_EQ(bare.mode, QStringLiteral("raw"));
    EXPECT_FALSE(bare.isGrid());
    EXPECT_EQ(bare.replayBytes, 0);
    EXPECT_EQ(bare.historyLines, 0);

    // Every value checked below differs from the default above, such as 132 columns against 80, so
    // a field that was not read would show. The adjacent literals join into one text, which is why
    // each piece carries its own comma.
    AttachedMsg full = as<AttachedMsg>(R"({"type":"attached","session_id":"s2","cols":132,"rows":50,"seq":77,)"
                                       R"("truncated":true,"replay_bytes":4096,"status":"running","mode":"grid",)"
                                       R"("grid_epoch":1,"history_lines":1200})");
    EXPECT_EQ(full.cols, 132);
    EXPECT_EQ(full.rows, 50);
    EXPECT_EQ(full.seq, 77);
    EXPECT_TRUE(full.truncated);
    EXPECT_EQ(full.replayBytes, 4096);
    EXPECT_EQ(full.historyLines, 1200);
    EXPECT_TRUE(full.isGrid());
    // The mode is compared with its case: "GRID" still parses as attached but does not count as
    // grid.
    EXPECT_FALSE(as<AttachedMsg>(R"({"type":"attached","mode":"GRID"})").isGrid());
}

TEST(ServerMsg, WelcomeFeaturesDefaultToRawAlone) {
    const QStringList raw{QStringLiteral("raw")};
    EXPECT_EQ(as<WelcomeMsg>(R"({"type":"welcome"})").features, raw);
    // A null list counts as an absent one, whereas the empty list further down stays empty and
    // does not fall back to raw.
    EXPECT_EQ(as<WelcomeMsg>(R"({"type":"welcome","features":null})").features, raw);
    EXPECT_FALSE(as<WelcomeMsg>(R"({"type":"welcome"})").offersGrid());
    WelcomeMsg both = as<WelcomeMsg>(R"({"type":"welcome","protocol":1,"features":["raw","grid"]})");
    EXPECT_TRUE(both.offersGrid());
    EXPECT_TRUE(as<WelcomeMsg>(R"({"type":"welcome","features":[]})").features.isEmpty());
}

TEST(ServerMsg, SearchResultsResyncExitErrorsAndNotices) {
    SearchResultMsg none = as<SearchResultMsg>(R"({"type":"search_result"})");
    EXPECT_TRUE(none.matches.isEmpty());
    EXPECT_TRUE(none.complete);
    // A match needs three integers and ignores what follows them: the 99 is dropped here, while
    // the table's two-element match loses the whole message. The first number may be negative.
    SearchResultMsg found = as<SearchResultMsg>(R"({"type":"search_result","matches":[[-5,2,7,99],[3,0,1]],"complete":false})");
    ASSERT_EQ(found.matches.size(), 2);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(found.matches[0], (SearchMatch{-5, 2, 7}));
    EXPECT_EQ(found.matches[1], (SearchMatch{3, 0, 1}));
    EXPECT_FALSE(found.complete);

    ExitMsg exited = as<ExitMsg>(R"({"type":"exit","code":0,"signal":null})");
    EXPECT_EQ(exited.code, 0);
    EXPECT_FALSE(exited.signal);
    // Null is allowed for either field, unlike a value of the wrong type, which drops the message
    // in the table.
    ExitMsg unknown = as<ExitMsg>(R"({"type":"exit","code":null,"signal":"TERM"})");
    EXPECT_FALSE(unknown.code);
    EXPECT_EQ(unknown.signal, QStringLiteral("TERM"));

    ResyncMsg resync = as<ResyncMsg>(R"({"type":"resync","from_seq":4096,"truncated":true})");
    EXPECT_EQ(resync.fromSeq, 4096);
    EXPECT_TRUE(resync.truncated);
    EXPECT_EQ(as<ResyncMsg>(R"({"type":"resync"})").fromSeq, 0);

    ErrorMsg e = as<ErrorMsg>(R"({"type":"error","code":"unknown_session"})");
    EXPECT_EQ(e.code, QStringLiteral("unknown_session"));
    // Qt treats a null and an empty string as equal, so this does not tell the two apart.
    EXPECT_EQ(e.message, QString());
    NoticeMsg notice =
        as<NoticeMsg>(R"({"type":"notice","code":"session_unsaved","message":"再起動すると戻りません"})");
    EXPECT_EQ(notice.code, QStringLiteral("session_unsaved"));
    EXPECT_EQ(notice.message, QStringLiteral("再起動すると戻りません"));
    // The kind is left out here, and the message is still accepted; only a kind that is not a
    // string gets it dropped.
    EXPECT_EQ(as<ClipboardMsg>(R"({"type":"clipboard","text":"コピー"})").text, QStringLiteral("コピー"));
    EXPECT_EQ(as<ClipboardDataMsg>(R"({"type":"clipboard_data"})").text, QString());
}

// A long message is cut as it is read: whole characters, never half of a
// surrogate pair, at most kMaxMessageChars UTF-16 units.
TEST(ServerMsg, AnErrorKeepsTheStartOfALongMessage) {
    constexpr qsizetype kMax = ErrorMsg::kMaxMessageChars;
    const QString kana(QChar(0x30A2));                      // three UTF-8 bytes, one unit
    const QString face = QString::fromUcs4(U"\U0001F600");  // four bytes, two units
    struct Case {
        const char* what;
        QString message;
        QString kept;
    };
    // The limit counts units, not bytes or characters. With kMax - 1 letters before the faces, one
    // unit is left but a face needs two, so only the letters stay. With faces alone, kMax / 2 of
    // them fill the limit, and the kana would be cut to a third if bytes were counted.
    const Case cases[] = {
        {"short", QStringLiteral("no such session"), QStringLiteral("no such session")},
        {"exactly the limit", QString(kMax, QLatin1Char('x')), QString(kMax, QLatin1Char('x'))},
        {"ASCII far over", QString(50 * kMax, QLatin1Char('x')), QString(kMax, QLatin1Char('x'))},
        {"three-byte characters", kana.repeated(kMax + 7), kana.repeated(kMax)},
        {"a pair across the limit", QString(kMax - 1, QLatin1Char('x')) + face.repeated(3),
         QString(kMax - 1, QLatin1Char('x'))},
        {"pairs only", face.repeated(kMax), face.repeated(kMax / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json j = {{"type", "error"}, {"code", "bad_message"}, {"message", c.message.toStdString()}};
        auto m = ServerMsg::tryParse(QString::fromStdString(j.dump()));
        // Ends the whole test, remaining cases included, because std::get below would throw on
        // another kind.
        ASSERT_TRUE(m && std::holds_alternative<ErrorMsg>(m->kind));
        const ErrorMsg& e = std::get<ErrorMsg>(m->kind);
        EXPECT_EQ(e.code, QStringLiteral("bad_message"));
        EXPECT_EQ(e.message.size(), c.kept.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print both long strings; the
        // size check above gives the useful number.
        EXPECT_TRUE(e.message == c.kept);
    }
    EXPECT_FALSE(parse(R"({"type":"error","message":["not","text"]})")) << "the type is still checked";
}

}  // namespace
}  // namespace vk::net
