/*
 * Sends one-line records to standard output through a single spdlog logger, after deciding which
 * of them pass. write asks enabled first, so a refused record never gets its line built. The
 * choice rests on the filter alone: the logger stays open at trace and holds back nothing more.
 * set_filter swaps the whole filter under filter_mutex, which enabled takes too, so the filter may
 * change while other threads log.
 */
#include "base/log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <map>
#include <mutex>
#include <optional>

#include "base/env.h"

namespace vk::log {
namespace {

// A target's own entry wins over fallback, whether it lets more or less through. std::less<> lets
// enabled look up a string_view without building a string.
struct Filter {
    Level fallback = Level::Info;
    std::map<std::string, Level, std::less<>> targets;
};

std::mutex filter_mutex;
Filter current_filter;

std::optional<Level> parse_level(std::string_view s) {
    if (s == "trace") return Level::Trace;
    if (s == "debug") return Level::Debug;
    if (s == "info") return Level::Info;
    if (s == "warn") return Level::Warn;
    if (s == "error") return Level::Error;
    if (s == "off") return Level::Off;
    return std::nullopt;
}

spdlog::logger& logger() {
    static std::shared_ptr<spdlog::logger> l = [] {
        auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        auto lg = std::make_shared<spdlog::logger>("velkaro", sink);
        // The Z is literal text, true only because the pattern is given UTC time.
        lg->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %5l %v", spdlog::pattern_time_type::utc);
        lg->set_level(spdlog::level::trace);
        lg->flush_on(spdlog::level::trace);
        return lg;
    }();
    return *l;
}

spdlog::level::level_enum to_spdlog(Level l) {
    switch (l) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
        case Level::Off: break;
    }
    return spdlog::level::off;
}

}  // namespace

// Fills a local filter first, so a bad item leaves the current one in force. "warn,server=debug"
// sets fallback to Warn, then start is 5 and the second item maps server to Debug; start becomes
// 18, past the size of 17, and the loop ends. Empty items are skipped, and a repeated target keeps
// its last level.
bool set_filter(std::string_view text) {
    Filter f;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            auto l = parse_level(item);
            if (!l) return false;
            f.fallback = *l;
        } else {
            auto l = parse_level(item.substr(eq + 1));
            if (!l || eq == 0) return false;
            f.targets[std::string(item.substr(0, eq))] = *l;
        }
    }
    std::lock_guard lock(filter_mutex);
    current_filter = std::move(f);
    return true;
}

void init_from_env() {
    auto v = env::get(kFilterVariable);
    if (!v || !set_filter(*v)) set_filter("info");
    logger();
}

bool enabled(Level level, std::string_view target) {
    // Off is the highest Level, so as a record's level it would pass the comparison below.
    if (level == Level::Off) return false;
    std::lock_guard lock(filter_mutex);
    Level min = current_filter.fallback;
    if (auto it = current_filter.targets.find(target); it != current_filter.targets.end()) min = it->second;
    return min != Level::Off && level >= min;
}

void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    if (!enabled(level, target)) return;
    std::string line;
    line.reserve(message.size() + target.size() + 32);
    line.append(target).append(": ").append(message);
    for (const auto& f : fields) {
        line.push_back(' ');
        line.append(f.name).push_back('=');
        line.append(f.value);
    }
    // The line goes in as an argument, so braces in a message are not read as format fields.
    logger().log(to_spdlog(level), "{}", line);
}

void warn_if_unsaved(std::string_view target, std::string_view path, const Status& saved) {
    if (saved) return;
    warn(target, "データファイルを保存できませんでした",
         {{"path", std::string(path)}, {"error", saved.error().text()}});
}

}  // namespace vk::log
