#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vk::log {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

// The filter comes from VELKARO_LOG: a level ("debug"), or comma-separated
// "target=level" items with an optional bare level as the default
// ("warn,server=debug"). Unset or unreadable: "info".
inline constexpr const char* kFilterVariable = "VELKARO_LOG";
void init_from_env();
// Parses a filter text; false when it is not a valid filter (nothing changes).
bool set_filter(std::string_view filter);

struct Field {
    std::string_view name;
    std::string value;
};

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    write(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    write(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    write(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    write(Level::Error, target, message, fields);
}

// For a data file whose failed save changes no reply: a warning that names the
// file and the reason, so the operator learns that it is behind. Nothing when
// the save worked.
void warn_if_unsaved(std::string_view target, std::string_view path, const Status& saved);

}  // namespace vk::log
