#include "accounts/statusline.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <variant>

#include "accounts/accounts.h"
#include "base/fs.h"
#include "base/os_error.h"
#include "base/time.h"

namespace vk::accounts {
namespace {

constexpr std::size_t kMaxRecordBytes = 64 * 1024;
// A usage file holds two windows; anything far larger is not one.
constexpr std::size_t kMaxUsageBytes = 1u << 20;

const json::Json* member(const json::Json* v, const char* key) {
    if (!v || !v->is_object()) return nullptr;
    auto it = v->find(key);
    return it == v->end() ? nullptr : &*it;
}

bool is_share(const json::Json* v) {
    if (!v || !v->is_number()) return false;
    double d = v->get<double>();
    return std::isfinite(d) && d >= 0 && d <= 100;
}

std::optional<std::uint64_t> non_negative_integer(const json::Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

// Reads at most limit + 1 bytes, so that a longer input is told apart from one of the limit's size.
Result<std::string> read_bounded(int fd, std::size_t limit) {
    std::string out;
    char buf[16384];
    while (out.size() <= limit) {
        std::size_t want = std::min(sizeof buf, limit + 1 - out.size());
        ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Status record(const std::string& folder, int input_fd) {
    auto record_text = fs::read_file(folder + "/account.json", kMaxRecordBytes);
    if (!record_text) return std::move(record_text).error();
    auto account = parse_account(*record_text);
    if (!account) return std::move(account).error();
    if (account->provider != "claude") return Error("サービスが一致しません");

    auto input = read_bounded(input_fd, kMaxStatuslineBytes);
    if (!input) return std::move(input).error();
    if (input->size() > kMaxStatuslineBytes) return Error("入力が大きすぎます");
    auto parsed = json::parse_strict(*input);
    if (auto* err = std::get_if<json::ParseError>(&parsed)) return Error(err->reason);

    const std::string path = folder + "/usage.json";
    const std::uint64_t now = now_ms();
    Usage u{"ok", now, parse_claude_statusline(std::get<json::ParsedJson>(parsed).value)};
    if (u.windows.empty()) {
        // Claude Code runs its status line as it starts, before any answer
        // brought figures: the windows the file has still hold, with their
        // own time, and age into stale as they would.
        auto old = fs::read_file(path, kMaxUsageBytes);
        auto kept = old ? parse_usage(*old) : Result<Usage>(Error("no usage file"));
        if (kept && !kept->windows.empty())
            u = std::move(*kept);
        else
            u.status = "unavailable";
    }
    json::Json doc = u.to_json();
    doc["seen_at_ms"] = now;  // the last document, with figures or without
    return fs::write_file_atomic(path, doc.dump());
}

}  // namespace

std::vector<UsageWindow> parse_claude_statusline(const json::Json& document) {
    struct Row {
        const char* name;
        std::uint64_t minutes;
    };
    std::vector<UsageWindow> out;
    const json::Json* limits = member(&document, "rate_limits");
    for (Row row : {Row{"five_hour", 300}, Row{"seven_day", 10080}}) {
        const json::Json* w = member(limits, row.name);
        const json::Json* share = member(w, "used_percentage");
        if (!is_share(share)) continue;
        out.push_back({"claude", share->get<double>(), row.minutes, non_negative_integer(member(w, "resets_at"))});
    }
    return out;
}

Status record_claude_statusline(const std::string& folder, int input_fd) {
    // Claude Code shows whatever the command prints as the status line, so
    // nothing may escape, not even a failure of the library.
    try {
        return record(folder, input_fd);
    } catch (const std::exception& e) {
        return Error(e.what());
    } catch (...) {
        return Error("unexpected failure");
    }
}

Status record_claude_statusline(const std::string& folder) { return record_claude_statusline(folder, STDIN_FILENO); }

}  // namespace vk::accounts
