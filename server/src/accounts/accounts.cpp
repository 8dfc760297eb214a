/*
 * Keeps agent accounts as folders on disk, one per account and named by its UUID, each with an
 * account.json record, and turns an account into the environment and arguments an agent program
 * starts with. There is no cache: get() reads the record again at each call, and list() is a
 * directory scan that calls get() on the names it finds. Launching runs the other way:
 * session_launch() calls apply_environment(), which takes its pairs from environment(), which
 * first matches the program's file name with the recorded provider. The folder path handed to the
 * program is what separates one login from another.
 */
#include "accounts/accounts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <tuple>
#include <variant>

#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/text.h"
#include "base/uuid.h"

namespace vk::accounts {
namespace {

constexpr const char* kBadId = "アカウント ID が不正です";
constexpr const char* kUnsupported = "未対応のサービスです";
constexpr const char* kBadLabel = "表示名は 1〜64 文字で指定してください";
constexpr const char* kMismatchedRecord = "アカウントの記録が一致しません";
constexpr const char* kMismatchedProgram = "アカウントと起動するサービスが一致しません";
// Counted in code points, not bytes: a label of 64 kanji takes 192 bytes of UTF-8 and is still
// accepted.
constexpr std::size_t kMaxLabelChars = 64;
// An account record is three short texts; anything far larger is not one.
constexpr std::size_t kMaxRecordBytes = 64 * 1024;
// Asks Codex to keep its login in a file. With CODEX_HOME set to the account's folder, that file
// belongs to this account alone.
constexpr const char* kCodexConfig = "cli_auth_credentials_store = \"file\"\n";

// An empty base means the current folder, so the name comes back bare; adding a slash there would
// turn it into a path from the root.
std::string join(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

// The folder that holds path: nothing for the file-system root or an empty
// path, "" for a bare file name.
std::optional<std::string> parent_of(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path == "/") return std::nullopt;
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    std::string parent = path.substr(0, slash);
    while (!parent.empty() && parent.back() == '/') parent.pop_back();
    // An empty rest means that the only slashes were leading ones: "/a" gives "/", while "a//b"
    // gives "a" once the doubled slash is stripped.
    return parent.empty() ? std::string("/") : parent;
}

// One code point of valid UTF-8 starting at i; i moves past it.
char32_t decode_at(std::string_view s, std::size_t& i) {
    // The first byte gives the length and the top bits, and each further byte adds six. For C3 A9
    // the length is 2, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 is 0xE9. There is no bounds check, so
    // the caller must have validated the text.
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 31 || (c >= 127 && c <= 159); }

// The label trimmed of Unicode white space, or nothing when it is not a usable label.
std::optional<std::string> clean_label(const std::string& label) {
    // This must come before the loop, because decode_at trusts the first byte of a sequence and
    // would read past the end of a truncated one.
    if (!text::is_valid_utf8(label)) return std::nullopt;
    std::vector<std::size_t> starts;
    std::vector<char32_t> cps;
    for (std::size_t i = 0; i < label.size();) {
        starts.push_back(i);
        cps.push_back(decode_at(label, i));
    }
    // Trimming works on code point indexes; starts maps them back to byte offsets at the end. A
    // label of nothing but white space leaves first equal to last, so its count is 0 and it is
    // refused.
    std::size_t first = 0, last = cps.size();
    while (first < last && is_unicode_space(cps[first])) ++first;
    while (last > first && is_unicode_space(cps[last - 1])) --last;
    std::size_t count = last - first;
    if (count < 1 || count > kMaxLabelChars) return std::nullopt;
    // Checked after trimming, so a tab or newline at either end is merely dropped, while one
    // inside the label refuses it.
    for (std::size_t k = first; k < last; ++k)
        if (is_control(cps[k])) return std::nullopt;
    std::size_t begin = starts[first];
    // With U+3000, two kanji and a space, starts is {0, 3, 6, 9}, first is 1 and last is 3, so
    // bytes 3 to 9 are kept. When nothing was trimmed at the end, last has no entry in starts and
    // the label's size stands in.
    std::size_t end = last < starts.size() ? starts[last] : label.size();
    return label.substr(begin, end - begin);
}

bool is_provider(std::string_view p) {
    return std::any_of(kProviders.begin(), kProviders.end(), [&](const char* k) { return p == k; });
}

// The last component of a program path ("codex" for /usr/bin/codex and for codex).
std::optional<std::string> program_file_name(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The root "/" leaves an empty name here, and "." and ".." name folders, so none of them can
    // be matched with a provider.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

}  // namespace

Result<std::string> own_executable() {
    std::string buf(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return os_error(errno);
        // readlink cuts a long path silently and adds no terminator. Only a result shorter than
        // the buffer is surely whole: 256 bytes in a buffer of 256 may be cut, so the size doubles
        // to 512 and the link is read again.
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        if (buf.size() >= (1u << 20)) return os_error(ENAMETOOLONG);
        buf.resize(buf.size() * 2);
    }
}

json::Json Account::to_json() const {
    json::Json j = json::Json::object();
    j["id"] = id;
    j["provider"] = provider;
    j["label"] = label;
    return j;
}

// Checks the shape only. Whether the id is the expected one is left to get(), and whether the
// provider is known to environment().
Result<Account> parse_account(std::string_view text) {
    auto parsed = json::parse_strict(text);
    if (auto* err = std::get_if<json::ParseError>(&parsed)) return Error(err->reason);
    const json::Json& v = std::get<json::ParsedJson>(parsed).value;
    if (!v.is_object()) return Error("invalid type: expected an account record");
    Account a;
    // The members are checked in this order and the first bad one is reported: a record with only
    // "id" fails with "missing field `provider`".
    for (auto [key, out] :
         {std::pair<const char*, std::string*>{"id", &a.id}, {"provider", &a.provider}, {"label", &a.label}}) {
        auto it = v.find(key);
        if (it == v.end()) return Error(std::string("missing field `") + key + "`");
        if (!it->is_string()) return Error(std::string(key) + ": invalid type: expected a string");
        *out = it->get<std::string>();
    }
    return a;
}

std::string accounts_root() {
    if (auto dir = env::get("VELKARO_ACCOUNTS_DIR")) return *dir;
    // "/data/sessions.json" leads to "/data/accounts". A bare "sessions.json" has the parent "",
    // which join turns into the relative "accounts"; a path with no parent at all falls back to
    // "./accounts".
    if (auto sessions = env::get("VELKARO_SESSIONS_FILE")) return join(parent_of(*sessions).value_or("."), "accounts");
    if (auto home = env::get("HOME")) return join(*home, ".velkaro/accounts");
    return ".velkaro/accounts";
}

Result<std::string> directory(const std::string& account_id) {
    // The id becomes a path component, so this check is what keeps text such as "../x" from
    // leading out of the accounts root. Functions that take an id from a caller rely on it.
    if (!Uuid::parse(account_id)) return Error(kBadId);
    return join(accounts_root(), account_id);
}

namespace {

// The account could not be made on disk; the reply says nothing of why, so
// the log does.
Error unmade(const std::string& folder, Error e) {
    log::warn("accounts", "アカウントを作れませんでした", {{"path", folder}, {"error", e.text()}});
    return e;
}

}  // namespace

Result<Account> add(const std::string& provider, const std::string& label) {
    if (!is_provider(provider)) return Error(kUnsupported);
    auto clean = clean_label(label);
    if (!clean) return Error(kBadLabel);
    Account account{Uuid::random().hyphenated(), provider, *clean};
    std::string folder = join(accounts_root(), account.id);

    if (auto made = fs::create_parent_dirs(folder); !made) return unmade(folder, for_reply(std::move(made).error()));
    // mkdir fails when the name exists, so an existing folder is never taken over. For the same
    // reason this failure goes to unmade and not to undo, which would delete a folder that this
    // call did not make.
    if (::mkdir(folder.c_str(), 0700) != 0) return unmade(folder, os_error(errno));
    // From here on a failure takes the folder away again: one without its
    // record is skipped by list(), and every retry would leave one more.
    auto undo = [&folder](Error e) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return unmade(folder, std::move(e));
    };
    // mkdir's mode passes through the umask; the folder holds logins, so its
    // mode is set outright.
    if (::chmod(folder.c_str(), 0700) != 0) return undo(os_error(errno));
    if (provider == "codex") {
        if (auto w = fs::write_file_atomic(join(folder, "config.toml"), kCodexConfig); !w)
            return undo(for_reply(std::move(w).error()));
    }
    // The record goes last: until it is there get() fails and list() skips the folder, so a
    // half-made account is not shown.
    if (auto w = fs::write_file_atomic(join(folder, "account.json"), account.to_json().dump()); !w)
        return undo(for_reply(std::move(w).error()));
    return account;
}

Result<Account> get(const std::string& account_id) {
    auto folder = directory(account_id);
    if (!folder) return std::move(folder).error();
    auto text = fs::read_file(join(*folder, "account.json"), kMaxRecordBytes);
    if (!text) return for_reply(std::move(text).error());
    auto account = parse_account(*text);
    if (!account) return account;
    // The record must name the folder it lies in. A folder copied under another UUID would
    // otherwise show up as a second account with the first one's id.
    if (account->id != account_id) return Error(kMismatchedRecord);
    return account;
}

Result<std::vector<Account>> list() {
    std::string root = accounts_root();
    DIR* dir = ::opendir(root.empty() ? "." : root.c_str());
    if (!dir) {
        // The root is first made by add(), so its absence is the normal state before the first
        // account; other errors are reported.
        if (errno == ENOENT) return std::vector<Account>{};
        return os_error(errno);
    }
    std::vector<Account> out;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == ".." || !text::is_valid_utf8(name)) continue;
        // A failure here skips the entry and not the whole listing, so a stray file, a name that
        // is no UUID or a damaged record does not hide the other accounts.
        if (auto a = get(name)) out.push_back(std::move(*a));
    }
    ::closedir(dir);
    std::stable_sort(out.begin(), out.end(), [](const Account& a, const Account& b) {
        return std::tie(a.provider, a.label, a.id) < std::tie(b.provider, b.label, b.id);
    });
    return out;
}

Result<std::vector<std::pair<std::string, std::string>>> environment(const std::string& account_id,
                                                                     const std::string& program) {
    auto account = get(account_id);
    if (!account) return std::move(account).error();
    auto name = program_file_name(program);
    // Provider names double as program file names, so "/usr/bin/codex" passes for a codex account
    // and fails for a claude one. Without this, a program would start without the variables that
    // point it at the account's folder.
    if (!name || !text::is_valid_utf8(*name) || *name != account->provider) return Error(kMismatchedProgram);
    auto folder_path = directory(account_id);
    if (!folder_path) return std::move(folder_path).error();
    std::string folder = text::to_utf8_lossy(*folder_path);
    if (account->provider == "claude")
        return {{{"CLAUDE_CONFIG_DIR", folder}, {"CLAUDE_SECURESTORAGE_CONFIG_DIR", folder}}};
    if (account->provider == "codex") return {{{"CODEX_HOME", folder}}};
    if (account->provider == "gemini") return {{{"GEMINI_CLI_HOME", folder}, {"GEMINI_FORCE_FILE_STORAGE", "true"}}};
    // Reached when a record on disk names a provider outside the known three and the program has
    // that same name; add() refuses such a provider, but get() does not.
    return Error(kUnsupported);
}

Status apply_environment(env::ChildEnv& env, const std::string& account_id, const std::string& program) {
    // Everything that can fail happens here, before env is touched, which is how a failure leaves
    // it unchanged.
    auto pairs = environment(account_id, program);
    if (!pairs) return std::move(pairs).error();
    // The whole list goes, whatever the provider, so a Claude session does not inherit an OpenAI
    // key either. Removing before setting also keeps a pair alive should its name ever be added to
    // the list.
    for (const char* name : kProviderEnv) env.remove(name);
    for (const auto& [name, value] : *pairs) env.set(name, value);
    return {};
}

Result<SessionLaunch> session_launch(const std::string& account_id, const std::string& program, env::ChildEnv base) {
    SessionLaunch launch{std::move(base), {}};
    if (auto applied = apply_environment(launch.env, account_id, program); !applied) return std::move(applied).error();
    // apply_environment gives back no record, so it is read a second time to learn the provider.
    auto account = get(account_id);
    if (!account) return std::move(account).error();
    if (account->provider == "claude") {
        auto settings = claude_statusline_settings(account_id);
        if (!settings) return std::move(settings).error();
        launch.added_args = {"--settings", std::move(*settings)};
    }
    return launch;
}

Result<std::string> claude_statusline_settings(const std::string& account_id) {
    auto folder = directory(account_id);
    if (!folder) return std::move(folder).error();
    auto exe = own_executable();
    if (!exe) return std::move(exe).error();
    // The command is one string that a shell will split, so both paths are quoted; a space in
    // either would otherwise break it into more arguments.
    std::string command =
        shell_quote(text::to_utf8_lossy(*exe)) + " --account-statusline " + shell_quote(text::to_utf8_lossy(*folder));
    json::Json line = json::Json::object();
    line["command"] = command;
    line["padding"] = 0;
    line["type"] = "command";
    json::Json doc = json::Json::object();
    doc["statusLine"] = std::move(line);
    return doc.dump();
}

std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and the quote opened again: it's becomes 'it'\''s'. Empty text gives '', which is
        // still one argument.
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

}  // namespace vk::accounts
