/*
 * Produces an account's usage figures and converts them to and from JSON. The provider decides the
 * source: a live probe for codex, or the stored usage.json for claude, which is parsed and then
 * judged by age. Trouble with the figures becomes a status inside a successful result, while an
 * account that cannot be loaded is an error. No result is kept here, so each call probes or reads
 * again.
 */
#include "accounts/usage.h"

#include <chrono>
#include <cmath>
#include <variant>

#include "accounts/accounts.h"
#include "accounts/codex_probe.h"
#include "base/fs.h"
#include "base/time.h"

namespace vk::accounts {
namespace {

// A usage file holds two windows; anything far larger is not one.
constexpr std::size_t kMaxUsageFileBytes = 1u << 20;

json::Json optional_number(const std::optional<std::uint64_t>& v) { return v ? json::Json(*v) : json::Json(nullptr); }

// The unsigned test comes first because a value above the signed 64-bit maximum would turn
// negative in the second one. A signed 5 passes; -1 and 5.0 do not.
bool is_unsigned(const json::Json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// Keeps two outcomes apart: a missing or null key succeeds with an empty optional, matching the
// null that to_json writes, while a value of the wrong type is an error.
Result<std::optional<std::uint64_t>> optional_unsigned(const json::Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::optional<std::uint64_t>{};
    if (!is_unsigned(*it)) return Error(std::string(key) + ": invalid type: expected an unsigned integer");
    return std::optional<std::uint64_t>(it->get<std::uint64_t>());
}

}  // namespace

Usage Usage::empty(std::string status) { return Usage{std::move(status), now_ms(), {}}; }

json::Json Usage::to_json() const {
    json::Json out = json::Json::object();
    out["status"] = status;
    out["updated_at_ms"] = updated_at_ms;
    json::Json list = json::Json::array();
    for (const auto& w : windows) {
        json::Json j = json::Json::object();
        j["bucket"] = w.bucket;
        j["used_percent"] = w.used_percent;
        j["window_minutes"] = optional_number(w.window_minutes);
        j["resets_at"] = optional_number(w.resets_at);
        list.push_back(std::move(j));
    }
    out["windows"] = std::move(list);
    return out;
}

// The first bad field rejects the whole record, so a caller never gets only part of the windows.
// Keys not looked up here, such as the seen_at_ms the status-line hook adds, are ignored.
Result<Usage> parse_usage(std::string_view text) {
    auto parsed = json::parse_strict(text);
    if (auto* err = std::get_if<json::ParseError>(&parsed)) return Error(err->reason);
    const json::Json& v = std::get<json::ParsedJson>(parsed).value;
    if (!v.is_object()) return Error("invalid type: expected a usage record");
    auto status = v.find("status");
    auto updated = v.find("updated_at_ms");
    auto windows = v.find("windows");
    if (status == v.end() || !status->is_string()) return Error("status: expected a string");
    if (updated == v.end() || !is_unsigned(*updated)) return Error("updated_at_ms: expected an unsigned integer");
    if (windows == v.end() || !windows->is_array()) return Error("windows: expected a sequence");
    Usage u{status->get<std::string>(), updated->get<std::uint64_t>(), {}};
    for (const auto& w : *windows) {
        if (!w.is_object()) return Error("windows: expected a map");
        auto bucket = w.find("bucket");
        auto used = w.find("used_percent");
        if (bucket == w.end() || !bucket->is_string()) return Error("bucket: expected a string");
        if (used == w.end() || !used->is_number()) return Error("used_percent: expected a number");
        auto minutes = optional_unsigned(w, "window_minutes");
        if (!minutes) return std::move(minutes).error();
        auto resets = optional_unsigned(w, "resets_at");
        if (!resets) return std::move(resets).error();
        u.windows.push_back({bucket->get<std::string>(), used->get<double>(), *minutes, *resets});
    }
    return u;
}

Usage judge_claude_usage(Usage stored, std::uint64_t now) {
    // A record stamped later than now, as after the clock was set back, gets age 0 instead of
    // wrapping round to a huge one.
    std::uint64_t age = now > stored.updated_at_ms ? now - stored.updated_at_ms : 0;
    bool reset = false;
    // resets_at is in seconds and now in milliseconds: at now = 10999 a window with resets_at 10
    // has reset, one with 11 has not. A single reset window makes the whole record stale.
    for (const auto& w : stored.windows)
        if (w.resets_at && *w.resets_at <= now / 1000) reset = true;
    if (age > kStaleAfterMs || reset) stored.status = "stale";
    return stored;
}

Result<Usage> usage(const std::string& account_id) {
    auto account = get(account_id);
    if (!account) return std::move(account).error();
    if (account->provider == "codex") {
        auto probed = codex_usage(account_id, std::chrono::milliseconds(kCodexProbeLimitMs));
        // The probe's error text is dropped here; the caller sees only the status.
        if (!probed) return Usage::empty("error");
        return probed;
    }
    if (account->provider == "claude") {
        auto folder = directory(account_id);
        if (!folder) return std::move(folder).error();
        auto text = fs::read_file(*folder + "/usage.json", kMaxUsageFileBytes);
        // A file that cannot be read counts as having no figures, not as a failed request.
        if (!text) return Usage::empty("unavailable");
        auto stored = parse_usage(*text);
        if (!stored) return Usage::empty("unavailable");
        return judge_claude_usage(std::move(*stored), now_ms());
    }
    return Usage::empty("unavailable");
}

}  // namespace vk::accounts
