/*
 * Routes each change of the environment through set(), which notes the old value first, and plays
 * the notes back on destruction. The environment belongs to the whole process, so objects that
 * change the same name must end in the reverse order of their making.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace vk::test {

// Sets (or, with nullopt, removes) variables of this process for one test and
// puts the old values back afterwards.
class ScopedEnv {
public:
    using Changes = std::map<std::string, std::optional<std::string>>;
    ScopedEnv() = default;
    explicit ScopedEnv(const Changes& changes) {
        for (const auto& [name, value] : changes) set(name, value);
    }
    ~ScopedEnv() {
        for (const auto& [name, old] : saved_) apply(name, old);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::string& name, const std::optional<std::string>& value) {
        // Just the first change of a name is noted: set it to 1, then to 2, and the value from
        // before both comes back.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        apply(name, value);
    }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace vk::test
