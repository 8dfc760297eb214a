#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

// The id of a process that has ended.
pid_t ended_process() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Saves interrupted by a crash leave their temporary files beside the data
// files; the next start removes those whose writer is gone, and only those.
TEST(StaleTemps, RemovedAtStartBesideEachDataFile) {
    TempDir home;
    const std::string data = home / ".velkaro";
    const std::string other = home / "elsewhere";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(other);
    const std::string dead = std::to_string(ended_process());
    const std::string live = std::to_string(::getpid());

    const std::string stale[] = {
        data + "/sessions.json.tmp-" + dead + "-1",
        data + "/projects.json.tmp-" + dead + "-22",
        other + "/chats.json.tmp-" + dead + "-333",
    };
    const std::string kept[] = {
        data + "/sessions.json",
        data + "/sessions.json.tmp-" + live + "-4",  // a live process may be saving
        data + "/notes.json.tmp-" + dead + "-5",     // no data file of this server
        data + "/chats.json.tmp-" + dead + "-6",     // the chat file lives elsewhere here
        data + "/sessions.json.tmp-" + dead,
    };
    for (const std::string& f : stale) write_text(f, "{\"half");
    for (const std::string& f : kept) write_text(f, "{}");

    ServerProcess::Options o;
    o.home = home.path();
    o.env["VELKARO_CHATS_FILE"] = other + "/chats.json";
    ServerProcess server(o);
    for (const std::string& f : stale) EXPECT_FALSE(exists(f)) << f;
    for (const std::string& f : kept) EXPECT_TRUE(exists(f)) << f;
}

}  // namespace
}  // namespace vk::test
