/*
 * Checks how the list of sessions is turned to and from JSON text, stored on disk and edited in
 * memory. Most tests parse the same two-record text, one record sparse and one full, and then
 * compare fields, the written text or a reloaded copy. Parsing reports bad text as a failure,
 * whereas loading from a path gives an empty store instead. The last test covers dropping sessions
 * that are no longer live and recording a chat's conversation id.
 */
#include <gtest/gtest.h>

#include "session/store.h"
#include <filesystem>

#include "support/temp_dir.h"

namespace vk::session {
namespace {

// The first record leaves out cwd, account_id and both conversation ids and carries an unknown
// key; the second sets them all, with account_id ahead of id.
const char* kTwoRecords = R"({"sessions":[
 {"id":"a","name":"zsh","cmd":[],"cols":80,"rows":24,"created_ms":1,"extra":true},
 {"account_id":"acc","id":"b","name":"claude","cmd":["claude","--session-id","x"],"cwd":"/w","cols":100,
  "rows":30,"agent_session_id":"x","chat_session_id":"c","created_ms":2}],"other":1})";

TEST(SessionStore, RoundTripKeepsKeyOrderAndNullsAndDropsUnknownKeys) {
    auto s = SessionStore::from_text(kTwoRecords);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->sessions.size(), 2u);
    EXPECT_FALSE(s->sessions[0].cwd);
    EXPECT_EQ(s->sessions[1].account_id, "acc");
    std::string text = s->to_text();
    // The 34 characters end right after the first key, so this also shows that a record without an
    // account_id gets no such key, while a missing cwd is written as null.
    EXPECT_EQ(text.substr(0, 34), "{\n  \"sessions\": [\n    {\n      \"id\"");
    EXPECT_EQ(text.find("extra"), std::string::npos);
    EXPECT_EQ(text.find("other"), std::string::npos);
    EXPECT_NE(text.find("\"cwd\": null"), std::string::npos);
    EXPECT_NE(text.find("\"agent_session_id\": null"), std::string::npos);
    EXPECT_NE(text.find("\"account_id\": \"acc\",\n      \"id\": \"b\""), std::string::npos) << text;
    EXPECT_NE(text.back(), '\n');
    auto again = SessionStore::from_text(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sessions, s->sessions);
    EXPECT_EQ(SessionStore{}.to_text(), "{\n  \"sessions\": []\n}");
}

TEST(SessionStore, InvalidFilesLoadEmpty) {
    // Among the records, one lacks created_ms, one has cols of 70000, one repeats id, one has a
    // number in cmd and one has negative cols. Each single bad record makes the whole text fail.
    const char* invalid[] = {
        "", "[]", "not json", R"({"sessions":{}})",
        R"({"sessions":[{"id":"a","name":"n","cmd":[],"cols":80,"rows":24}]})",
        R"({"sessions":[{"id":"a","name":"n","cmd":[],"cols":70000,"rows":24,"created_ms":1}]})",
        R"({"sessions":[{"id":"a","id":"b","name":"n","cmd":[],"cols":1,"rows":1,"created_ms":1}]})",
        R"({"sessions":[{"id":"a","name":"n","cmd":[1],"cols":1,"rows":1,"created_ms":1}]})",
        R"({"sessions":[{"id":"a","name":"n","cmd":[],"cols":-1,"rows":1,"created_ms":1}]})",
    };
    for (const char* text : invalid) EXPECT_FALSE(SessionStore::from_text(text)) << text;
    // A missing sessions key is accepted as an empty list, unlike one of the wrong type.
    auto empty = SessionStore::from_text("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->sessions.empty());
}

TEST(SessionStore, LoadSaveAndKeepingAnUnreadableFileAside) {
    test::TempDir dir;
    // The test does not create the nested directory itself, so the first load finds no file and
    // the save has to succeed all the same.
    std::string path = dir / "nested/sessions.json";
    EXPECT_TRUE(SessionStore::load(path).sessions.empty());
    auto s = *SessionStore::from_text(kTwoRecords);
    ASSERT_TRUE(s.save(path));
    EXPECT_EQ(SessionStore::load(path).sessions, s.sessions);

    test::write_text(path, "{broken");
    EXPECT_TRUE(SessionStore::load(path).sessions.empty());
    bool kept = false;
    // The unreadable file must survive with its content unchanged, under its old name plus a
    // suffix, so only the prefix can be matched.
    for (const auto& e : std::filesystem::directory_iterator(dir / "nested"))
        if (e.path().filename().string().rfind("sessions.json.broken-", 0) == 0)
            kept = test::read_text(e.path().string()) == "{broken";
    EXPECT_TRUE(kept);
}

TEST(SessionStore, RetainLiveAndConversationIds) {
    auto s = *SessionStore::from_text(kTwoRecords);
    s.sessions.push_back(s.sessions[0]);
    s.sessions.back().id = "c";
    // The store holds a, b, c here. Dropping b leaves a before c, so the store's own order counts,
    // not that of the argument.
    s.retain_live({"c", "a"});
    ASSERT_EQ(s.sessions.size(), 2u);
    EXPECT_EQ(s.sessions[0].id, "a");
    EXPECT_EQ(s.sessions[1].id, "c");
    s.retain_live({});
    EXPECT_TRUE(s.sessions.empty());

    auto t = *SessionStore::from_text(kTwoRecords);
    // A Claude Code chat has a conversation of its own, as a Codex one has:
    // the terminal's stays the one to resume.
    EXPECT_TRUE(t.set_chat_conversation("b", AgentKind::Claude, "y"));
    EXPECT_EQ(t.sessions[1].agent_session_id, "x");
    EXPECT_EQ(t.sessions[1].chat_session_id, "y");
    // For this kind the id goes to agent_session_id, not to chat_session_id as for the two kinds
    // with a separate chat conversation.
    EXPECT_TRUE(t.set_chat_conversation("a", AgentKind::Other, "y"));
    EXPECT_EQ(t.sessions[0].agent_session_id, "y");
    // The result tells whether something changed: b already has y as its chat conversation, so
    // setting it again gives false, under either kind.
    EXPECT_FALSE(t.set_chat_conversation("b", AgentKind::Claude, "y"));
    EXPECT_FALSE(t.set_chat_conversation("b", AgentKind::Codex, "y"));
    EXPECT_TRUE(t.set_chat_conversation("b", AgentKind::Codex, "d"));
    EXPECT_EQ(t.sessions[1].chat_session_id, "d");
    EXPECT_FALSE(t.set_chat_conversation("b", AgentKind::Codex, ""));
    EXPECT_FALSE(t.set_chat_conversation("zz", AgentKind::Codex, "d"));
}

}  // namespace
}  // namespace vk::session
