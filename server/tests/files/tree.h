/*
 * Gives the file tests a throwaway folder to fill and a way to change an environment variable for
 * one scope. Both undo their work through destructors, so a test that stops early still cleans up.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/temp_dir.h"

namespace vk::test {

// A small file tree for the file-access tests: folders, files, links.
class Tree {
public:
    const std::string& root() const { return dir_.path(); }
    std::string at(const std::string& rel) const { return dir_ / rel; }

    void file(const std::string& rel, const std::string& content = {}) const { write_text(at(rel), content); }
    void folder(const std::string& rel) const {
        std::string p = at(rel);
        // Makes each parent in turn: "/t/a/b" gives "/t", "/t/a" and "/t/a/b". Results are ignored
        // because the upper folders already exist and mkdir fails on them.
        for (std::size_t i = 1; i <= p.size(); ++i)
            if (i == p.size() || p[i] == '/') ::mkdir(p.substr(0, i).c_str(), 0755);
    }
    // The target is stored as written, so a relative one counts from the link's own folder and
    // need not exist.
    void link(const std::string& rel, const std::string& target) const {
        if (::symlink(target.c_str(), at(rel).c_str()) != 0) throw std::runtime_error("symlink " + rel);
    }

private:
    TempDir dir_;
};

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old value is copied before the change, since setenv may invalidate getenv's pointer.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Not copied, so the name must outlive the object, as a literal does.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace vk::test
