/*
 * Runs a session's agent once per chat message and turns what it prints into chat messages. A
 * request is trimmed and matched to a listed session, then the session's command words are rebuilt
 * into a one-shot command, run under a time and size limit, and parsed. The messages go to the
 * chat log and the conversation id to the session store, where the next turn picks it up. A lock
 * per session covers everything from reading that id to saving it, while the store's own mutex is
 * held only for short reads and writes.
 */
#include "chat/turn.h"

#include <mutex>

#include "accounts/accounts.h"
#include "base/env.h"
#include "base/extra_path.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/process.h"
#include "base/text.h"
#include "base/uuid.h"
#include "chat/chat_logs.h"
#include "chat/events.h"
#include "session/agent_cli.h"
#include "session/restore.h"

namespace vk::chat {
namespace {

constexpr std::chrono::milliseconds kTurnLimit{600000};
// Each stream of a run is read whole into memory; past this it is dropped and
// the turn says so.
constexpr std::size_t kMaxOutput = 16u << 20;

// The map's mutex is held just for the lookup, and the caller locks the returned mutex afterwards.
// Locking it in here would make a long turn in one session block the lookup for the others.
std::shared_ptr<std::mutex> turn_lock_for(ChatLocks& locks, const std::string& session_id) {
    std::lock_guard lock(locks.mutex);
    auto& slot = locks.locks[session_id];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

// A copy of the fields a turn needs, so the store's mutex can be released before the agent runs,
// which may take minutes.
struct RecordCopy {
    std::vector<std::string> cmd;
    std::optional<std::string> agent_session_id;
    std::optional<std::string> chat_session_id;
};

// An id without a record gives an empty cmd and no ids, which run_turn_for takes as a lost record
// and not as an error.
RecordCopy copy_record(session::SharedSessionStore& shared, const std::string& session_id) {
    std::lock_guard lock(shared.mutex);
    for (const auto& r : shared.store.sessions)
        if (r.id == session_id) return {r.cmd, r.agent_session_id, r.chat_session_id};
    return {};
}

// The size test must stay first: it guards the indexing up to position 10. A line starting
// "2024-05-01T10:00:00.000Z" matches by its four digits, two dashes and "T"; the rest is not
// looked at.
bool is_log_line(std::string_view line) {
    auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    return line.size() >= 21 && digit(0) && digit(1) && digit(2) && digit(3) && line[4] == '-' && line[7] == '-' &&
           line[10] == 'T';
}

// The 16 MiB in the text is kMaxOutput (16 << 20 = 16777216 bytes) written out, so the two must
// change together.
std::string output_dropped_text(Lang lang) {
    return pick(lang, "エージェントの出力が長すぎるため、16 MiB を超えた分は読み捨てました",
                "The agent's output was too long; everything past 16 MiB was dropped");
}

std::string unsaved_turn_text(Lang lang, const std::string& os_text) {
    return pick(lang, "この会話を保存できませんでした。サーバーを再起動すると失われます: ",
                "This chat could not be saved and will be lost when the server restarts: ") +
           os_text;
}

}  // namespace

std::optional<std::string> conversation_id_for(AgentKind kind, const std::optional<std::string>& agent_session_id,
                                               const std::optional<std::string>& chat_session_id) {
    return kind == AgentKind::Codex || kind == AgentKind::Claude ? chat_session_id : agent_session_id;
}

std::string new_uuid() { return Uuid::random().hyphenated(); }

// Walks by bytes, with unicode_space_at giving the byte length of a space at i, or 0. In "a  b"
// the second space finds an empty word and pushes nothing, so the result is two words. Quotes stay
// part of the words: a "b c" becomes three.
std::vector<std::string> shell_split(std::string_view s) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < s.size();) {
        if (std::size_t n = text::unicode_space_at(s, i)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
            i += n;
        } else {
            word.push_back(s[i++]);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::variant<AgentCommand, TurnRefusal> build_command_for(AgentKind kind, const std::string& program,
                                                          const std::vector<std::string>& words,
                                                          const std::string& conversation_id, const std::string& prompt,
                                                          Lang lang, const std::optional<std::string>& account_id,
                                                          const ResumeCheck& resume_available,
                                                          const std::optional<std::string>& fork_from) {
    // What the session started with, without its starting prompt (sent once,
    // to the terminal's agent) and without what picks a conversation, by the
    // same rule a restore follows: the turn names its own conversation, and
    // an option of the session's left in would take the turn elsewhere.
    std::vector<std::string> session_words = session::restore::without_conversation(words);
    // Skips the program name; the check for an empty list keeps begin() + 1 from stepping past the
    // end.
    std::vector<std::string> own(session_words.empty() ? session_words.end() : session_words.begin() + 1,
                                 session_words.end());
    std::vector<std::string> kept;
    std::vector<std::string> args;
    if (kind == AgentKind::Claude) {
        for (const std::string& a : own) {
            // A turn runs here and now, printed.
            if (a == "-p" || a == "--print" || a == "--bg" || a == "--background") continue;
            kept.push_back(a);
        }
        args = {"--print"};
        // The order matters. The chat's own conversation is tried first, so the terminal's one is
        // forked only while the chat's does not exist yet; later turns resume the fork under
        // conversation_id. With neither on disk, a new conversation starts under that id.
        if (resume_available(kind, conversation_id, account_id)) {
            args.insert(args.end(), {"--resume", conversation_id});
        } else if (fork_from && resume_available(kind, *fork_from, account_id)) {
            args.insert(args.end(), {"--resume", *fork_from, "--fork-session", "--session-id", conversation_id});
        } else {
            args.insert(args.end(), {"--session-id", conversation_id});
        }
        args.insert(args.end(), {"--output-format", "stream-json", "--verbose"});
        args.insert(args.end(), kept.begin(), kept.end());
    } else if (kind == AgentKind::Codex) {
        kept = session::agent_cli::codex_exec_options(own);
        // On a first Codex turn the id is empty and a plain "exec" runs; Codex picks the id, and
        // run_turn_for reads it from the output.
        bool resumable = !conversation_id.empty() && resume_available(kind, conversation_id, account_id);
        args = {"exec"};
        if (resumable) args.push_back("resume");
        args.insert(args.end(), {"--json", "--skip-git-repo-check"});
        args.insert(args.end(), kept.begin(), kept.end());
        // The id is a positional argument of "resume", so it follows the options and must come
        // before the "--" that introduces the prompt.
        if (resumable) args.push_back(conversation_id);
    } else {
        return TurnRefusal{TurnRefusal::Kind::NotChattable,
                           pick(lang, "このコマンドとはチャットできません", "This command cannot be used for chat")};
    }
    // The prompt is the user's text, not options: after "--" a prompt that
    // begins with "-" cannot turn into a flag, and a variadic option kept from
    // the session cannot swallow it.
    args.push_back("--");
    args.push_back(prompt);
    return AgentCommand{program, std::move(args)};
}

// Only Codex's writer conflict is reworded, with the raw failure kept as the third field. Other
// failures are shown as they came and leave that field empty.
ChatMessage error_message(AgentKind kind, const std::string& failure, Lang lang) {
    if (kind == AgentKind::Codex && failure.find("already has an active writer") != std::string::npos)
        return {"error",
                pick(lang,
                     "この会話は、別の Codex が掴んでいます。Codex は 1 つの会話を同時に 2 か所から開けません。"
                     "掴んでいる Codex を終了してから、もう一度送ってください。",
                     "Another Codex holds this conversation. Codex cannot open one conversation in two places at "
                     "once. Quit the Codex that holds it, then send again."),
                failure};
    return {"error", failure, std::nullopt};
}

// A last line without a newline is still read, because end then becomes the size of the text and
// start moves past it. For example "a\r\n\n b" gives "a\nb": the carriage return, the blank line
// and the indent are dropped.
std::string meaningful_stderr(std::string_view err) {
    std::string out;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        if (end == std::string_view::npos) end = err.size();
        std::string_view line = err.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim_unicode(line);
        if (line.empty() || line.starts_with("Reading additional input from stdin") || is_log_line(line)) continue;
        if (!out.empty()) out.push_back('\n');
        out += line;
    }
    return out;
}

// Tries the sources from most to least telling: the filtered error lines, a nonzero exit code, the
// last line of the output, a fixed text. A missing exit code is treated like 0 and falls through
// to the output.
std::string turn_failure_text(std::string_view err, std::optional<int> exit_code, std::string_view out, Lang lang) {
    std::string meaningful = meaningful_stderr(err);
    if (!meaningful.empty()) return meaningful;
    if (exit_code && *exit_code != 0) {
        std::string code = std::to_string(*exit_code);
        if (lang == Lang::Ja) return "エージェントが異常終了しました（終了コード " + code + "）";
        return "The agent exited with an error (exit code " + code + ")";
    }
    // Trimming first removes the final newline, so rfind finds the start of the last line that has
    // text: "one\ntwo\n" gives "two". The second trim removes that line's own indent.
    std::string_view last = text::trim_unicode(out);
    if (auto nl = last.rfind('\n'); nl != std::string_view::npos) last.remove_prefix(nl + 1);
    last = text::trim_unicode(last);
    if (!last.empty()) return truncate(last, 400);
    return pick(lang, "応答がありませんでした", "The agent sent no reply");
}

// Nine digits at most keep stoll from overflowing, and the digit test rules out signs and spaces.
// "1500" gives 1.5 seconds, while "0", "-5", "2s" and "900000" all give the full limit.
std::chrono::milliseconds turn_timeout_from(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos)
        return kTurnLimit;
    std::chrono::milliseconds ms{std::stoll(*text)};
    return ms.count() > 0 && ms < kTurnLimit ? ms : kTurnLimit;
}

std::chrono::milliseconds turn_timeout() {
    static const std::chrono::milliseconds limit = turn_timeout_from(env::get("VELKARO_CHAT_TURN_TIMEOUT_MS"));
    return limit;
}

TurnResult run_chat_turn(const TurnState& state, Lang lang, const ChatRequest& request) {
    using Kind = TurnRefusal::Kind;
    // Trimmed before the empty test, so a message of spaces alone is refused before a session is
    // looked up.
    std::string prompt(text::trim_unicode(request.text));
    if (prompt.empty()) return TurnRefusal{Kind::EmptyText, pick(lang, "本文が空です", "The message is empty")};

    std::optional<session::SessionSummary> summary;
    for (auto& s : state.registry->list())
        if (s.id == request.session_id) {
            summary = std::move(s);
            break;
        }
    if (!summary) return TurnRefusal{Kind::UnknownSession, pick(lang, "セッションがありません", "No such session")};
    return run_turn_for(state, lang, request.session_id, prompt, *summary);
}

// The steps depend on their order: take the lock, read the conversation id, run, log, record. The
// refusals return before the log and the record are written.
TurnResult run_turn_for(const TurnState& state, Lang lang, const std::string& session_id, const std::string& prompt,
                        const session::SessionSummary& session) {
    using Kind = TurnRefusal::Kind;
    // The recorded argument list keeps arguments that hold spaces whole; the
    // display text is the fallback for a session that has lost its record.
    std::vector<std::string> words = copy_record(*state.session_store, session_id).cmd;
    if (words.empty()) words = shell_split(session.command);
    if (words.empty())
        return TurnRefusal{Kind::LoginShell,
                           pick(lang, "ログインシェルとはチャットできません", "A login shell cannot be used for chat")};
    AgentKind kind = session::restore::kind_of(words);
    const std::string& program = words.front();

    // The pointer is declared before the guard, so on return the mutex is unlocked before this
    // reference to it is dropped.
    auto turn_lock = turn_lock_for(*state.chat_locks, session_id);
    std::lock_guard turn(*turn_lock);

    // Read again under the turn lock, since a turn waited for may have just recorded the chat's
    // conversation. Using the earlier copy here would start a second one.
    RecordCopy record = copy_record(*state.session_store, session_id);
    // Claude is told its id up front, so a first turn makes one. For the other kinds an absent id
    // stays empty.
    std::string conversation_id =
        conversation_id_for(kind, record.agent_session_id, record.chat_session_id)
            .value_or(kind == AgentKind::Claude ? new_uuid() : std::string());

    auto built = build_command_for(kind, program, words, conversation_id, prompt, lang, session.account_id,
                                   session::restore::resume_available_for, record.agent_session_id);
    if (auto* refusal = std::get_if<TurnRefusal>(&built)) return std::move(*refusal);
    auto& command = std::get<AgentCommand>(built);

    process::SpawnOptions options;
    options.argv.push_back(command.program);
    options.argv.insert(options.argv.end(), command.args.begin(), command.args.end());
    if (!session.cwd.empty()) options.cwd = session.cwd;
    options.env.set("PATH", env::path_with(default_extra_path(), options.env.get("PATH")));
    if (session.account_id && !accounts::apply_environment(options.env, *session.account_id, program))
        return TurnRefusal{Kind::AccountUnusable, "アカウントを読み込めません"};

    auto ran = process::run(std::move(options), {turn_timeout(), kMaxOutput});
    if (!ran) return TurnRefusal{Kind::StartFailed, messages::chat_spawn_failed(lang, reply_text(ran.error()))};
    if (ran->timed_out)
        return TurnRefusal{Kind::TimedOut, pick(lang, "応答が返りませんでした", "The agent did not answer in time")};

    // parse_events needs valid UTF-8, and output cut at kMaxOutput can end in the middle of a
    // character.
    std::string out = text::to_utf8_lossy(ran->out);
    std::string err = text::to_utf8_lossy(ran->err);
    ParsedEvents parsed = parse_events(kind == AgentKind::Codex, out, lang);
    // The agent's messages come first, then its reported failure, then the note about dropped
    // output. The general failure text is added only when all of these are missing, so the answer
    // has at least one message.
    std::vector<ChatMessage> messages = std::move(parsed.messages);
    if (parsed.failure) messages.push_back(error_message(kind, *parsed.failure, lang));
    if (ran->truncated) messages.push_back({"error", output_dropped_text(lang), std::nullopt});
    if (messages.empty()) messages.push_back(error_message(kind, turn_failure_text(err, ran->exit_code, out, lang), lang));

    std::vector<ChatMessage> logged{{"user", prompt, std::nullopt}};
    logged.insert(logged.end(), messages.begin(), messages.end());
    // A failed save does not stop the turn: the agent has already run, so its reply still goes
    // out, with the reason in save_error.
    Status saved = state.chat_logs->push(session_id, logged);

    // An id reported by the run wins over the one asked for; without one, the id given to the
    // command stands.
    std::string used = parsed.thread_id.value_or(conversation_id);
    {
        std::lock_guard lock(state.session_store->mutex);
        if (state.session_store->store.set_chat_conversation(session_id, kind, used)) {
            Status recorded = state.session_store->save(*state.sessions_path);
            log::warn_if_unsaved("chat", *state.sessions_path, recorded);
            // The log's error is kept if it failed first; the record's result counts only when the
            // log was saved.
            if (saved) saved = std::move(recorded);
        }
    }
    TurnAnswer answer{std::move(messages), std::move(used)};
    if (!saved) answer.save_error = unsaved_turn_text(lang, reply_text(saved.error()));
    return answer;
}

}  // namespace vk::chat
