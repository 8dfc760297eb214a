/*
 * Tests for choosing the reply language from an Accept-Language header and for the texts made in
 * each language. Both are tables: the first maps header values to a language, the second calls
 * each text function once for Japanese and once for English and compares the whole string.
 */
#include <gtest/gtest.h>

#include "messages/messages.h"

namespace vk {
namespace {

TEST(Lang, FirstLanguageTagDecides) {
    struct Case {
        std::optional<std::string> header;
        Lang lang;
    };
    // Only the part before the first comma or semicolon counts, with blanks trimmed; weights are
    // not compared, so "en-US,ja;q=0.9" is English. If that part is empty, as in ",en", the answer
    // is Japanese, as for no header. "ja" must stand alone or be followed by a hyphen, so "jpn"
    // and "ja_JP" give English.
    const Case cases[] = {
        {std::nullopt, Lang::Ja}, {"", Lang::Ja}, {"ja", Lang::Ja}, {"JA", Lang::Ja},
        {"Ja-jp", Lang::Ja}, {"ja-JP,en;q=0.5", Lang::Ja}, {"en", Lang::En}, {"en-US,ja;q=0.9", Lang::En},
        {"fr", Lang::En}, {",en", Lang::Ja}, {";q=1,en", Lang::Ja}, {"  ,en", Lang::Ja}, {" ;q=1,en", Lang::Ja},
        {"ja_JP", Lang::En}, {"jpn", Lang::En}, {"japanese", Lang::En}, {"*", Lang::En}, {" en ; q=1", Lang::En},
    };
    for (const auto& c : cases) {
        // Keeps a missing header apart from an empty one. The view points into the table row,
        // which outlives the call.
        auto v = c.header ? std::optional<std::string_view>(*c.header) : std::nullopt;
        EXPECT_EQ(lang_from_accept_language(v), c.lang) << c.header.value_or("(none)");
    }
}

TEST(Messages, BothLanguages) {
    using namespace messages;
    struct Case {
        std::string ja, en;
        std::string (*make)(Lang);
    };
    // A change kind outside the three known words comes back unchanged in both languages, and the
    // match respects case: "Add" is not "add".
    const Case cases[] = {
        {"追加", "added", [](Lang l) { return change_kind(l, "add"); }},
        {"更新", "updated", [](Lang l) { return change_kind(l, "update"); }},
        {"削除", "deleted", [](Lang l) { return change_kind(l, "delete"); }},
        {"rename", "rename", [](Lang l) { return change_kind(l, "rename"); }},
        {"Add", "Add", [](Lang l) { return change_kind(l, "Add"); }},
        {"", "", [](Lang l) { return change_kind(l, ""); }},
        {"ファイル  a.txt", "File  a.txt", [](Lang l) { return tool_file(l, "a.txt"); }},
        {"ファイル  a ほか 3 件", "File  a and 3 more", [](Lang l) { return tool_file_more(l, "a", 3); }},
        {"実行できません: x", "Could not run the agent: x", [](Lang l) { return chat_run_failed(l, "x"); }},
        {"起動できません: x", "Could not start the agent: x", [](Lang l) { return chat_spawn_failed(l, "x"); }},
        {"p は既にあります", "p already exists", [](Lang l) { return project_name_taken(l, "p"); }},
        {"--- 出力（終了コード -1） ---\n", "--- Output (exit code -1) ---\n",
         [](Lang l) { return detail_output_with_code(l, -1); }},
        {"終了コード 2（出力なし）", "Exit code 2 (no output)", [](Lang l) { return detail_exit_without_output(l, 2); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.make(Lang::Ja), c.ja);
        EXPECT_EQ(c.make(Lang::En), c.en);
    }
}

}  // namespace
}  // namespace vk
