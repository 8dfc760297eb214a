#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vk::terminal::view {

// The opt-in trace of the keyboard and input-method layer: with
// VELKARO_IME_TRACE naming a file, every key event, editing value and reset
// appends one JSON line to it. The file is created readable by its owner
// only. A failing write never disturbs input: the first failure of the
// process prints one debug line, later ones are silent.
class ImeTrace {
public:
    static constexpr const char* kVariable = "VELKARO_IME_TRACE";

    // The one trace the views of this process write to.
    static ImeTrace& shared();

    // `entries` is an object; the line is {"t_ms": now, ...entries in order}.
    void write(const nlohmann::ordered_json& entries);
    // Whether writes go anywhere (reads the variable on first use).
    bool enabled();

private:
    std::optional<std::string> path_;  // empty: off; read at the first write
};

}  // namespace vk::terminal::view
