/*
 * Chooses the reply language from an Accept-Language value and builds the user's texts in Japanese
 * or English. The chosen Lang is passed into each builder, so nothing is stored between calls.
 * Where a number sits inside the sentence, each language has its own full expression; elsewhere a
 * picked fragment is joined to the argument.
 */
#include "messages/messages.h"

#include "base/text.h"

namespace vk {

// Only the first entry counts and its weight is ignored: "en;q=0.5, ja;q=0.9" gives English. A
// missing header or an empty first entry gives Japanese, any other language English.
Lang lang_from_accept_language(std::optional<std::string_view> value) {
    if (!value) return Lang::Ja;
    std::string_view first = value->substr(0, value->find(','));
    first = text::trim(first);
    first = text::trim(first.substr(0, first.find(';')));
    if (first.empty()) return Lang::Ja;
    std::string lower = text::ascii_lower(first);
    // The hyphen in the prefix keeps longer codes out: "ja-JP" matches, "jav" does not.
    if (lower == "ja" || lower.starts_with("ja-")) return Lang::Ja;
    return Lang::En;
}

namespace messages {

std::string change_kind(Lang lang, std::string_view kind) {
    if (kind == "add") return pick(lang, "追加", "added");
    if (kind == "update") return pick(lang, "更新", "updated");
    if (kind == "delete") return pick(lang, "削除", "deleted");
    // An unknown kind is shown as it came rather than dropped.
    return std::string(kind);
}

std::string tool_file(Lang lang, std::string_view name) {
    return std::string(pick(lang, "ファイル  ", "File  ")) + std::string(name);
}

// `more` counts the files besides the named one: "a.cpp" with 2 gives "File  a.cpp and 2 more".
std::string tool_file_more(Lang lang, std::string_view name, std::uint64_t more) {
    if (lang == Lang::Ja) return "ファイル  " + std::string(name) + " ほか " + std::to_string(more) + " 件";
    return "File  " + std::string(name) + " and " + std::to_string(more) + " more";
}

std::string chat_run_failed(Lang lang, std::string_view error) {
    return std::string(pick(lang, "実行できません: ", "Could not run the agent: ")) + std::string(error);
}

std::string chat_spawn_failed(Lang lang, std::string_view error) {
    return std::string(pick(lang, "起動できません: ", "Could not start the agent: ")) + std::string(error);
}

std::string project_name_taken(Lang lang, std::string_view name) {
    return std::string(name) + pick(lang, " は既にあります", " already exists");
}

std::string detail_output_with_code(Lang lang, std::int64_t code) {
    if (lang == Lang::Ja) return "--- 出力（終了コード " + std::to_string(code) + "） ---\n";
    return "--- Output (exit code " + std::to_string(code) + ") ---\n";
}

std::string detail_exit_without_output(Lang lang, std::int64_t code) {
    if (lang == Lang::Ja) return "終了コード " + std::to_string(code) + "（出力なし）";
    return "Exit code " + std::to_string(code) + " (no output)";
}

}  // namespace messages
}  // namespace vk
