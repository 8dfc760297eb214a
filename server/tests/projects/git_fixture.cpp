/*
 * Runs the real git program as a child process and builds a small repository with it.
 */
#include "git_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/process.h"

namespace vk::test {

std::string git(const std::string& dir, const std::vector<std::string>& args) {
    process::SpawnOptions o;
    o.argv = {"git", "-C", dir};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    // Git reads author and committer separately and a commit needs both; with the configuration
    // shut out below, these variables supply them.
    for (const char* who : {"GIT_AUTHOR", "GIT_COMMITTER"}) {
        o.env.set(std::string(who) + "_NAME", "Test");
        o.env.set(std::string(who) + "_EMAIL", "test@example.invalid");
    }
    o.env.set("GIT_CONFIG_NOSYSTEM", "1");
    o.env.set("GIT_CONFIG_GLOBAL", "/dev/null");
    auto r = process::run(std::move(o));
    // This records a failure without ending the test, so the caller goes on with an empty string
    // if git could not be run.
    EXPECT_TRUE(r && r->exit_code == 0) << "git " << (args.empty() ? "" : args[0]) << ": "
                                        << (r ? r->err : r.error().text());
    return r ? r->out : std::string();
}

void make_repo(const std::string& dir) {
    std::filesystem::create_directories(dir);
    git(dir, {"init", "-q", "-b", "main"});
    git(dir, {"commit", "-q", "--allow-empty", "-m", "first"});
}

}  // namespace vk::test
