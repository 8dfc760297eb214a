/*
 * Builds the settings documents that Claude Code sessions are started with, and carries
 * conversation ids from its session-start hook back to the server.
 * claude_settings_with_session_hook() puts a command into the settings that runs this program
 * again with the path of the session's note; that run ends in record_claude_session_start(), and
 * the server later picks the id up with noted_conversation(). The two processes share nothing but
 * the note file, so both sides check the id's form. User settings take a second path: read, merged
 * with the server's own, then written to a private file per session.
 */
#include "accounts/claude_hook.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "accounts/accounts.h"
#include "base/env.h"
#include "base/fs.h"
#include "base/json.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/uuid.h"

namespace vk::accounts {
namespace {

// The hook's input is a short document (ids, paths, the model's name).
constexpr std::size_t kMaxInputBytes = 1u << 20;
// One limit for the whole input and not for each read, so a writer that trickles bytes cannot
// extend it.
constexpr auto kInputTime = std::chrono::seconds(10);
// Claude Code ends a hook that takes longer (seconds).
constexpr int kHookTimeoutSeconds = 10;
// A file holds one id.
constexpr std::size_t kMaxNoteBytes = 256;

// What input_fd gives up to its end, at most kMaxInputBytes within kInputTime.
Result<std::string> read_input(int fd) {
    std::string out;
    char buf[8192];
    auto deadline = std::chrono::steady_clock::now() + kInputTime;
    // An input of exactly the limit still passes: the loop runs once more to see its end. Only a
    // byte beyond it leads to the error below.
    while (out.size() <= kMaxInputBytes) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Error("the hook's input did not end in time");
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return os_error(errno);
        // The next turn finds no time left and reports it, so the time-out has a single exit.
        if (ready == 0) continue;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_error(errno);
        // The end of input is the only success. A document that looks complete is not returned
        // while the writer keeps the pipe open.
        if (n == 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return Error("the hook's input is too long");
}

// A user's settings document is a short file of options and hooks.
constexpr std::size_t kMaxUserSettingsBytes = 1u << 20;

// Parses text that must be a JSON object; what names its source at the start of the error, so
// callers with different inputs share one check.
Result<json::Json> settings_object(std::string_view text, const std::string& what) {
    auto parsed = json::parse_strict(text);
    if (auto* error = std::get_if<json::ParseError>(&parsed)) return Error(what + " is no valid JSON:" + error->reason);
    auto& ok = std::get<json::ParsedJson>(parsed);
    if (!ok.value.is_object()) return Error(what + " is no JSON object");
    return std::move(ok.value);
}

// Claude Code's own form of an id: lower-case, hyphenated.
bool is_conversation_id(const std::string& text) {
    // Parsing alone could accept other spellings of a UUID. Comparing with the canonical form
    // refuses them, upper-case letters included, and also surrounding characters such as a
    // trailing newline.
    auto id = Uuid::parse(text);
    return id && id->hyphenated() == text;
}

// The server's data folder, absolute.
std::string data_root() {
    std::string base;
    if (auto sessions = env::get("VELKARO_SESSIONS_FILE"))
        base = std::filesystem::path(*sessions).parent_path().string();
    else
        base = env::get("HOME").value_or(".") + "/.velkaro";
    // A sessions file given as a bare name has an empty parent, and the paths built from an empty
    // base would start at the file-system root.
    if (base.empty()) base = ".";
    // The hook and Claude Code run in the session's own folder: a relative
    // data folder would lead them there, where the server never looks.
    std::error_code ec;
    // Resolved against the current folder of this process, so it has to happen here and not in the
    // hook. Should it fail, the path stays as it was.
    const std::filesystem::path absolute = std::filesystem::absolute(base, ec);
    if (!ec) base = absolute.lexically_normal().string();
    return base;
}

// Made when missing; one that is there must be a folder of the server's
// user (not a link to one), and is given mode 0700.
Status private_folder(const std::string& dir) {
    const auto failed = [&](int err) { return Error(dir + ": " + std::strerror(err), err); };
    // The added "/-" makes dir itself one of the parents to create; nothing named "-" is made.
    if (auto made = fs::create_parent_dirs(dir + "/-"); !made) return made;
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failed(errno);
    // The checks below go through this descriptor and not the path, so the owner that is checked
    // and the mode that is set belong to the same folder even if the name is changed meanwhile.
    // O_NOFOLLOW makes the open fail when the last component is a link.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    struct stat st {};
    Status out;
    // Only the owner may set the mode, so a foreign folder is refused before fchmod is tried. The
    // mask 07777 takes in the special bits too: a folder of mode 01700 is also set back to 0700.
    if (::fstat(fd, &st) != 0)
        out = failed(errno);
    else if (st.st_uid != ::geteuid())
        out = Error(dir + ": the folder belongs to another user");
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        out = failed(errno);
    ::close(fd);
    return out;
}

}  // namespace

std::string conversation_notes_root() { return data_root() + "/agent-conversations"; }

std::string conversation_note_path(const std::string& session_id) {
    return conversation_notes_root() + "/" + session_id;
}

Result<std::string> claude_settings_with_session_hook(const std::optional<std::string>& base,
                                                      const std::string& session_id) {
    json::Json doc = json::Json::object();
    // Without a base the document starts empty; a base that is no object is an error, since there
    // would be no place to add the hook.
    if (base) {
        auto parsed = json::parse_strict(*base);
        auto* ok = std::get_if<json::ParsedJson>(&parsed);
        if (!ok || !ok->value.is_object()) return Error("the settings handed to Claude Code are no JSON object");
        doc = std::move(ok->value);
    }
    auto exe = own_executable();
    if (!exe) return std::move(exe).error();
    // The command is run by a shell, hence the quoting of both paths. The note's path is fixed
    // here, so the hook needs no knowledge of the session or of the data folder.
    json::Json hook = {{"type", "command"},
                       {"command", shell_quote(text::to_utf8_lossy(*exe)) + " --claude-session-start " +
                                       shell_quote(conversation_note_path(session_id))},
                       {"timeout", kHookTimeoutSeconds}};
    json::Json entry = {{"hooks", json::Json::array({hook})}};
    // Other events under "hooks" in the base stay, but a "SessionStart" list there is replaced. To
    // keep a user's own hooks for it, the result goes through merge_claude_settings.
    doc["hooks"]["SessionStart"] = json::Json::array({entry});
    return doc.dump();
}

Result<std::string> read_user_claude_settings(const std::string& value, const std::string& cwd) {
    const std::size_t first = value.find_first_not_of(" \t\r\n");
    // The first character that is not blank decides: '{' means the document itself, anything else
    // a file name. So "[1]" is looked up as a file.
    if (first != std::string::npos && value[first] == '{') {
        auto doc = settings_object(value, "the settings given to Claude Code with --settings");
        if (!doc) return std::move(doc).error();
        return doc->dump();
    }
    if (value.empty()) return Error("the settings file given to Claude Code with --settings has no name");
    std::filesystem::path path(value);
    // With cwd "/work", "conf/a.json" is read from "/work/conf/a.json", the file Claude Code would
    // find itself. An absolute path, or an empty cwd, leaves the name as given.
    if (path.is_relative() && !cwd.empty()) path = std::filesystem::path(cwd) / path;
    auto text = fs::read_file(path.string(), kMaxUserSettingsBytes);
    if (!text)
        return Error("the settings file given to Claude Code with --settings cannot be read: " + text.error().text());
    auto doc = settings_object(*text, "the settings file " + path.string() + " given to Claude Code with --settings");
    if (!doc) return std::move(doc).error();
    return doc->dump();
}

Result<std::string> merge_claude_settings(const std::string& user, const std::string& own) {
    auto doc = settings_object(user, "the settings given to Claude Code with --settings");
    if (!doc) return std::move(doc).error();
    auto added = settings_object(own, "the server's settings for Claude Code");
    if (!added) return std::move(added).error();
    // Given the user's {"model": M, "hooks": {"SessionStart": [U]}} and the server's
    // {"statusLine": S, "hooks": {"SessionStart": [O]}}, the result keeps M, gains S and holds [U,
    // O].
    for (auto it = added->begin(); it != added->end(); ++it) {
        json::Json& mine = (*doc)[it.key()];
        // Keys other than "hooks" are replaced whole, even when both sides hold objects. A key the
        // user lacks was just created as null by the lookup, so it takes this way too.
        if (it.key() != "hooks" || !mine.is_object() || !it->is_object()) {
            mine = std::move(*it);
            continue;
        }
        for (auto event = it->begin(); event != it->end(); ++event) {
            json::Json& theirs = mine[event.key()];
            if (!theirs.is_array() || !event->is_array()) {
                theirs = std::move(*event);
                continue;
            }
            for (auto& entry : *event) theirs.push_back(std::move(entry));
        }
    }
    return doc->dump();
}

std::string claude_settings_root() { return data_root() + "/claude-settings"; }

std::string claude_settings_path(const std::string& session_id) { return claude_settings_root() + "/" + session_id; }

Result<std::string> write_claude_settings_file(const std::string& session_id, const std::string& doc) {
    // The folder is made private before the file is written, so the document does not lie for a
    // moment in a folder others can enter.
    if (auto folder = private_folder(claude_settings_root()); !folder)
        return Error("the settings for Claude Code cannot be kept: " + folder.error().text());
    // Written beside its name under a fresh one and renamed over it: a link
    // planted at the name is replaced, never followed.
    const std::string path = claude_settings_path(session_id);
    if (auto written = fs::write_file_atomic(path, doc, 0600); !written)
        return Error("the settings for Claude Code cannot be kept: " + written.error().text());
    return path;
}

void forget_claude_settings_file(const std::string& session_id) {
    std::error_code ec;
    // The error is dropped on purpose: a file that is already gone is the wanted result, so a
    // second call does no harm.
    std::filesystem::remove(claude_settings_path(session_id), ec);
}

Status record_claude_session_start(const std::string& file, int input_fd) {
    auto input = read_input(input_fd);
    if (!input) return std::move(input).error();
    auto parsed = json::parse_strict(*input);
    auto* ok = std::get_if<json::ParsedJson>(&parsed);
    if (!ok || !ok->value.is_object()) return Error("the hook's input is no JSON object");
    auto id = ok->value.find("session_id");
    // The id is checked before anything is written, so bad input leaves the earlier note in place
    // and the session keeps its last known conversation.
    if (id == ok->value.end() || !id->is_string() || !is_conversation_id(id->get<std::string>()))
        return Error("the hook's input names no conversation");
    return fs::write_file_atomic(file, id->get<std::string>(), 0600);
}

std::optional<std::string> noted_conversation(const std::string& session_id) {
    auto text = fs::read_file(conversation_note_path(session_id), kMaxNoteBytes);
    // A missing, oversized or malformed note counts as none. The id must be the file's whole
    // content, which is how the hook writes it, without a newline.
    if (!text || !is_conversation_id(*text)) return std::nullopt;
    return *text;
}

void forget_conversation_note(const std::string& session_id) {
    std::error_code ec;
    std::filesystem::remove(conversation_note_path(session_id), ec);
}

}  // namespace vk::accounts
