/*
 * Exercises the chat log store against real files in a temporary folder, with each test loading,
 * changing it through push, save or retain_live, then comparing memory and the exact file text. A
 * second load of the same path shows what survives a restart. Every push here is expected to write
 * the whole store at once, so tests read the file right after it with no separate save.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "chat/chat_logs.h"
#include "support/temp_dir.h"

namespace vk::chat {
namespace {

using test::exists;
using test::read_text;
using test::TempDir;
using test::write_text;

// The range is half open, so numbered(0, 199) followed by numbered(199, 202) continues without a
// gap or repeat. Each text is its own number, which lets a test read from the texts which messages
// were dropped.
std::vector<ChatMessage> numbered(int from, int to) {
    std::vector<ChatMessage> out;
    for (int i = from; i < to; ++i) out.push_back({"user", std::to_string(i), std::nullopt});
    return out;
}

// Matches only the prefix, since the rest of the name is left open.
bool has_kept_aside_copy(const TempDir& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("chats.json.broken-")) return true;
    return false;
}

TEST(ChatLogs, WritesTheCompactFileFormAndReadsItBack) {
    TempDir dir;
    // Neither folder exists yet, so the first push has to create both.
    std::string path = dir / "nested/folder/chats.json";
    auto logs = ChatLogs::load(path);
    EXPECT_FALSE(exists(path)) << "loading writes nothing";
    EXPECT_TRUE(logs->get("s1").empty());

    EXPECT_TRUE(logs->push("s1", {{"user", "hi", std::nullopt}, {"assistant", "yo \"there\"", "line\nbreak"}}));
    // Comparing raw text pins the member order, the lack of whitespace, and that an absent detail
    // is left out rather than written as null.
    EXPECT_EQ(read_text(path),
              R"({"s1":[{"role":"user","text":"hi"},{"role":"assistant","text":"yo \"there\"","detail":"line\nbreak"}]})");

    auto again = ChatLogs::load(path);
    EXPECT_EQ(again->get("s1"), logs->get("s1"));
    EXPECT_TRUE(again->get("S1").empty()) << "ids match byte for byte";
}

TEST(ChatLogs, FilesThatDoNotLoad) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"a message without text", R"({"s":[{"role":"user"}]})"},
        {"a role that is no string", R"({"s":[{"role":1,"text":"x"}]})"},
        {"a detail that is no string", R"({"s":[{"role":"user","text":"x","detail":3}]})"},
        {"a list that is no array", R"({"s":{"role":"user","text":"x"}})"},
        {"an array at the top", R"([])"},
        {"a session given twice", R"({"s":[],"s":[]})"},
        {"broken JSON", R"({"s":[)"},
        {"no UTF-8", "{\"s\":[{\"role\":\"user\",\"text\":\"\xff\"}]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so a copy kept aside by one case cannot satisfy the check in
        // the next.
        TempDir dir;
        write_text(dir / "chats.json", c.text);
        auto logs = ChatLogs::load(dir / "chats.json");
        EXPECT_EQ(logs->session_count(), 0u);
        EXPECT_TRUE(has_kept_aside_copy(dir)) << "the unreadable file is kept for a person to recover";
        EXPECT_TRUE(logs->push("t", {{"user", "new", std::nullopt}}));
        // A failed load starts empty and stays writable; the old content lives on only in the copy
        // set aside.
        EXPECT_EQ(read_text(dir / "chats.json"), R"({"t":[{"role":"user","text":"new"}]})");
    }
}

TEST(ChatLogs, NullDetailLoadsAsAbsentAndUnknownMembersAreIgnored) {
    TempDir dir;
    write_text(dir / "chats.json",
               R"({"s":[{"role":"tool","text":"t","detail":null,"extra":[1]},{"text":"x","role":"error"}]})");
    auto logs = ChatLogs::load(dir / "chats.json");
    // The second message gives its text before its role, so member order does not matter when
    // loading.
    EXPECT_EQ(logs->get("s"), (std::vector<ChatMessage>{{"tool", "t", std::nullopt}, {"error", "x", std::nullopt}}));
    EXPECT_FALSE(has_kept_aside_copy(dir));
    ASSERT_TRUE(logs->save());
    EXPECT_EQ(read_text(dir / "chats.json"), R"({"s":[{"role":"tool","text":"t"},{"role":"error","text":"x"}]})");
}

TEST(ChatLogs, KeepsTheNewest200PerSession) {
    TempDir dir;
    auto logs = ChatLogs::load(dir / "chats.json");
    EXPECT_TRUE(logs->push("a", numbered(0, 199)));
    EXPECT_TRUE(logs->push("b", numbered(0, 5)));
    // 199 + 3 makes 202 messages, so the oldest two, "0" and "1", fall out and "2" becomes the
    // front.
    EXPECT_TRUE(logs->push("a", numbered(199, 202)));
    auto a = logs->get("a");
    ASSERT_EQ(a.size(), 200u);
    EXPECT_EQ(a.front().text, "2");
    EXPECT_EQ(a.back().text, "201");
    EXPECT_EQ(logs->get("b"), numbered(0, 5)) << "capping one session leaves the other alone";

    // One push larger than the cap is trimmed as well: of 250 messages the first 50 go.
    EXPECT_TRUE(logs->push("c", numbered(0, 250)));
    EXPECT_EQ(logs->get("c"), numbered(50, 250));
    EXPECT_EQ(ChatLogs::load(dir / "chats.json")->get("c"), numbered(50, 250));

    write_text(dir / "big.json", "{\"d\":" + json::Json(to_json(numbered(0, 230))).dump() + "}");
    EXPECT_EQ(ChatLogs::load(dir / "big.json")->get("d"), numbered(30, 230)) << "a hand-made file is capped too";
}

TEST(ChatLogs, RetainLiveSavesOnlyWhenItDropsASession) {
    TempDir dir;
    std::string path = dir / "chats.json";
    auto logs = ChatLogs::load(path);
    EXPECT_TRUE(logs->push("a", numbered(0, 1)));
    EXPECT_TRUE(logs->push("b", numbered(0, 2)));
    // With the file gone, any later write shows up as the file reappearing.
    std::filesystem::remove(path);

    // A live id without a log is not a change, and no entry is made for it.
    EXPECT_FALSE(logs->retain_live({"a", "b", "not-logged"}));
    EXPECT_FALSE(exists(path)) << "nothing changed, nothing written";

    EXPECT_TRUE(logs->retain_live({"b"}));
    EXPECT_TRUE(logs->get("a").empty());
    EXPECT_EQ(logs->get("b"), numbered(0, 2));
    EXPECT_EQ(read_text(path), R"({"b":[{"role":"user","text":"0"},{"role":"user","text":"1"}]})");

    // An empty live set drops every session; the repeat below finds nothing left to drop.
    EXPECT_TRUE(logs->retain_live({}));
    EXPECT_EQ(read_text(path), "{}");
    EXPECT_FALSE(logs->retain_live({}));
}

TEST(ChatLogs, AWriteFailureLeavesMemoryWholeAndTheNextSaveWritesEverything) {
    TempDir dir;
    std::string path = dir / "blocked/chats.json";
    // A regular file in the folder's place makes the write fail whatever the user's permissions.
    write_text(dir / "blocked", "a file where the folder should be");
    auto logs = ChatLogs::load(path);
    Status failed = logs->push("a", numbered(0, 2));
    ASSERT_FALSE(failed) << "the push tells its caller";
    EXPECT_EQ(logs->get("a"), numbered(0, 2));
    std::filesystem::remove(dir / "blocked");
    // This push adds only "2", yet the file must also gain "0" and "1" from the failed one.
    EXPECT_TRUE(logs->push("a", numbered(2, 3)));
    EXPECT_EQ(ChatLogs::load(path)->get("a"), numbered(0, 3));
}

TEST(ChatLogs, ConcurrentChangesLeaveTheFileEqualToMemory) {
    TempDir dir;
    std::string path = dir / "chats.json";
    auto logs = ChatLogs::load(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            std::string id = "s" + std::to_string(t);
            for (int i = 0; i < 40; ++i) {
                EXPECT_TRUE(logs->push(id, numbered(i, i + 1)));
                // Runs at i = 9, 19, 29 and 39, dropping s4 and s5 while their own threads may
                // still be pushing to them.
                if (t == 0 && i % 10 == 9) logs->retain_live({"s0", "s1", "s2", "s3"});
                (void)logs->get(id);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(read_text(path), logs->to_text()) << "the last save wrote the newest snapshot";
    // What s4 and s5 end with depends on timing. s1 is in every live set and has one writer, so
    // its 40 messages must all be there, in order.
    EXPECT_EQ(ChatLogs::load(path)->get("s1"), numbered(0, 40));
}

}  // namespace
}  // namespace vk::chat
