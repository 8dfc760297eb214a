/*
 * Asks a Codex child process how much of an account's rate limits is used, and turns the answer
 * into usage windows. codex_usage() starts the child with the account's environment, talk() leads
 * it through a fixed series of JSON messages, one per line, and parse_codex() reads the last
 * answer. Exchange carries the lines both ways and holds the one deadline that all waits share. A
 * missing login or an account without limits is a normal Usage with its own status; errors are
 * kept for an exchange that broke down or ran out of time.
 */
#include "accounts/codex_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <variant>

#include "accounts/accounts.h"
#include "base/env.h"
#include "base/extra_path.h"
#include "base/os_error.h"
#include "base/process.h"
#include "base/time.h"

namespace vk::accounts {
namespace {

using Clock = std::chrono::steady_clock;

// Codex answers in short lines; a longer one is not an answer we can use, and
// the bound keeps a runaway child from filling the server's memory.
constexpr std::size_t kMaxLineBytes = 1u << 20;


// The parser may hold a whole number as unsigned or signed, so both are tried. A negative number,
// a fraction, 5.0 or a string gives nothing.
std::optional<std::uint64_t> non_negative_integer(const json::Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

// Gives null for a missing member and also when v is no object, so lookups need no type check
// first. The pointer leads into v and is good only while v lives and is unchanged.
const json::Json* member(const json::Json& v, const char* key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

// One exchange with the child: whole lines out, whole lines in, every wait
// bounded by the probe's deadline. Standard error is read and dropped so that
// a chatty child never blocks on a full pipe.
class Exchange {
public:
    // Only the child's input is made non-blocking. A write larger than the room in the pipe would
    // otherwise block inside write(), where the deadline is not looked at; now it writes what fits
    // and returns to wait_for.
    Exchange(process::Child& child, Clock::time_point deadline) : child_(child), deadline_(deadline) {
        ::fcntl(child_.stdin_fd(), F_SETFL, ::fcntl(child_.stdin_fd(), F_GETFL) | O_NONBLOCK);
    }

    Status request(const json::Json& message) {
        // A child that has closed its input can still be read to its end;
        // what it says (or that it says nothing more) is the better report.
        if (stdin_gone_) return {};
        std::string line = message.dump() + "\n";
        std::size_t done = 0;
        // A pipe may take only part of the line, so done keeps the place and each further part
        // waits for room again.
        while (done < line.size()) {
            if (auto waited = wait_for(child_.stdin_fd(), POLLOUT); !waited) return waited;
            ssize_t n = ::write(child_.stdin_fd(), line.data() + done, line.size() - done);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                if (errno == EPIPE) {
                    // Reported as success so that talk() goes on to read. Output still in the pipe
                    // is then used, and otherwise the read fails at its end with a clear message.
                    stdin_gone_ = true;
                    return {};
                }
                return os_error(errno);
            }
            if (n == 0) return Error("stdin: nothing written");
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    // The "result" of the answer with this id; other lines are skipped.
    Result<json::Json> response(std::uint64_t id) {
        for (;;) {
            auto line = next_line();
            if (!line) return std::move(line).error();
            auto parsed = json::parse_strict(*line);
            if (auto* err = std::get_if<json::ParseError>(&parsed)) return Error(err->reason);
            const json::Json& v = std::get<json::ParsedJson>(parsed).value;
            const json::Json* got = member(v, "id");
            // Lines without an id, such as notifications, and answers to other requests are passed
            // over. An id that is no whole number yields an empty optional, which differs from
            // every id and is skipped as well. A line that is not JSON ends the exchange.
            if (!got || non_negative_integer(*got) != id) continue;
            // The presence of the member is enough, and its content is not passed on; callers get
            // one fixed text.
            if (member(v, "error")) return Error("取得できません");
            const json::Json* result = member(v, "result");
            // An answer without a result counts as null, in which member() finds nothing, so
            // talk() treats it as missing data and not as a failure.
            return result ? *result : json::Json(nullptr);
        }
    }

private:
    // Waits until fd is ready for events, draining standard error meanwhile.
    Status wait_for(int fd, short events) {
        for (;;) {
            // Rounded down to whole milliseconds, so less than one left already counts as time
            // out; passing 0 to poll instead would make the loop spin.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
            if (left <= 0) return Error("時間切れです");
            pollfd fds[2] = {{fd, events, 0}, {child_.stderr_fd(), POLLIN, 0}};
            // Once standard error has ended it is left out. A closed pipe is reported ready at
            // once, so keeping it in would wake poll over and over without any progress.
            nfds_t n = err_open_ && child_.stderr_fd() >= 0 ? 2 : 1;
            // A wait lasts at most a second before the deadline is looked at again, and the cap
            // keeps the value within an int however long the limit is.
            int r = ::poll(fds, n, static_cast<int>(std::min<long long>(left, 1000)));
            if (r < 0) {
                if (errno == EINTR) continue;
                return os_error(errno);
            }
            if (n == 2 && fds[1].revents) {
                char sink[4096];
                ssize_t got = ::read(child_.stderr_fd(), sink, sizeof sink);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) err_open_ = false;
            }
            // Hang-up and error flags count as ready too. The caller's next read or write then
            // meets the end of file or EPIPE and handles it there.
            if (fds[0].revents) return {};
        }
    }

    Result<std::string> next_line() {
        for (;;) {
            // The buffer is searched before the next read, as one read may bring several lines:
            // from "a\nb\n" this call returns "a" and leaves "b\n" for the next, which needs no
            // wait.
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            // Reached only when no newline is in the buffer, so it measures an unfinished line.
            // The buffer can pass the limit by at most one read.
            if (buffer_.size() > kMaxLineBytes) return Error("応答が大きすぎます");
            // A last line without a newline is still handed out, once: the exchange empties the
            // buffer, so the next call reports that no answer came.
            if (eof_) {
                if (buffer_.empty()) return Error("応答がありません");
                return std::exchange(buffer_, std::string());
            }
            if (auto waited = wait_for(child_.stdout_fd(), POLLIN); !waited) return std::move(waited).error();
            char buf[65536];
            ssize_t n = ::read(child_.stdout_fd(), buf, sizeof buf);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return os_error(errno);
            }
            if (n == 0)
                eof_ = true;
            else
                buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Held by reference, so the child must outlive this object; codex_usage declares the two in
    // that order.
    process::Child& child_;
    Clock::time_point deadline_;
    std::string buffer_;
    bool eof_ = false;
    bool err_open_ = true;
    bool stdin_gone_ = false;
};

// A message without an id is a notification and gets no answer, so response() must not be called
// for it. Absent params are left out and not sent as null.
json::Json message(std::optional<int> id, const char* method, std::optional<json::Json> params) {
    json::Json m = json::Json::object();
    if (id) m["id"] = *id;
    m["method"] = method;
    if (params) m["params"] = std::move(*params);
    return m;
}

Result<Usage> talk(Exchange& ex) {
    json::Json client_info = json::Json::object();
    client_info["name"] = "velkaro";
    client_info["version"] = "0.1.0";
    json::Json init_params = json::Json::object();
    init_params["clientInfo"] = std::move(client_info);
    if (auto s = ex.request(message(1, "initialize", std::move(init_params))); !s) return std::move(s).error();
    // The answer's content is not used, but it has to arrive before "initialized" may be sent.
    if (auto r = ex.response(1); !r) return std::move(r).error();

    if (auto s = ex.request(message(std::nullopt, "initialized", std::nullopt)); !s) return std::move(s).error();
    json::Json read_params = json::Json::object();
    read_params["refreshToken"] = false;
    if (auto s = ex.request(message(2, "account/read", std::move(read_params))); !s) return std::move(s).error();
    auto account_answer = ex.response(2);
    if (!account_answer) return std::move(account_answer).error();
    const json::Json* account = member(*account_answer, "account");
    // No account means that nobody has logged in under this folder, which the user can mend; it is
    // kept apart from "unavailable".
    if (!account || account->is_null()) return Usage::empty("login_required");
    const json::Json* type = member(*account, "type");
    // Any other type of login ends here, before the limits are asked for.
    if (!type || *type != "chatgpt") return Usage::empty("unavailable");

    if (auto s = ex.request(message(3, "account/rateLimits/read", std::nullopt)); !s) return std::move(s).error();
    // Taken when the request has gone out and before the wait, so a slow answer does not make the
    // figures look newer than they are.
    std::uint64_t taken_at = now_ms();
    auto limits = ex.response(3);
    if (!limits) return std::move(limits).error();
    Usage u{"", taken_at, parse_codex(*limits)};
    // An answer that was read but gave no usable window is "unavailable", so "ok" promises at
    // least one.
    u.status = u.windows.empty() ? "unavailable" : "ok";
    return u;
}

}  // namespace

std::vector<UsageWindow> parse_codex(const json::Json& answer) {
    std::vector<std::pair<std::string, const json::Json*>> limits;
    const json::Json* by_id = member(answer, "rateLimitsByLimitId");
    // The limits by id are preferred, and "rateLimits" is then not read, so the same figures are
    // not listed twice. Only when the map is missing or empty does the single limit stand in,
    // under the name "codex".
    if (by_id && by_id->is_object() && !by_id->empty()) {
        for (auto it = by_id->begin(); it != by_id->end(); ++it) limits.emplace_back(it.key(), &it.value());
        // Sorted by id, so the order of the windows does not depend on the order of members in the
        // answer.
        std::sort(limits.begin(), limits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
        limits.emplace_back("codex", member(answer, "rateLimits"));
    }
    std::vector<UsageWindow> out;
    for (const auto& [bucket, limit] : limits) {
        if (!limit) continue;
        for (const char* name : {"primary", "secondary"}) {
            const json::Json* w = member(*limit, name);
            const json::Json* used = w ? member(*w, "usedPercent") : nullptr;
            if (!used || !used->is_number()) continue;
            double share = used->get<double>();
            // A share outside 0 to 100 drops this window alone; the others are still read.
            if (!std::isfinite(share) || share < 0 || share > 100) continue;
            const json::Json* minutes = member(*w, "windowDurationMins");
            const json::Json* resets = member(*w, "resetsAt");
            // For "primary" with usedPercent 25, windowDurationMins 300 and resetsAt 1000 this
            // adds {bucket, 25, 300, 1000}. Only the share is required; a missing or negative
            // duration or reset time is left empty.
            out.push_back({bucket, share, minutes ? non_negative_integer(*minutes) : std::nullopt,
                           resets ? non_negative_integer(*resets) : std::nullopt});
        }
    }
    return out;
}

Result<Usage> codex_usage(const std::string& account_id, std::chrono::milliseconds limit) {
    // Set before the child is started, so its start-up time counts against the limit as well.
    auto deadline = Clock::now() + limit;
    process::SpawnOptions options;
    options.argv = {"codex", "app-server", "--stdio"};
    options.pipe_stdin = true;
    auto extra = default_extra_path();
    // PATH has no way to escape ':', so a folder with one in its name would be read as two other
    // folders.
    for (const auto& folder : extra)
        if (folder.find(':') != std::string::npos) return Error("path segment contains separator `:`");
    options.env.set("PATH", env::path_with(extra, env::get("PATH")));
    // Passing "codex" also checks the account: one of another provider fails here, before a
    // process is started.
    if (auto s = apply_environment(options.env, account_id, "codex"); !s) return std::move(s).error();
    auto folder = directory(account_id);
    if (!folder) return std::move(folder).error();
    options.cwd = *folder;

    auto spawned = process::Child::spawn(std::move(options));
    if (!spawned) return std::move(spawned).error();
    // The child is killed with its whole group and reaped when it goes out of
    // scope, on every way out of here.
    process::Child child = std::move(spawned).value();
    // Declared after child, so it is destroyed first and its reference never outlives the process
    // object.
    Exchange ex(child, deadline);
    return talk(ex);
}

}  // namespace vk::accounts
