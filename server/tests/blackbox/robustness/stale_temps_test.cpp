#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/fs.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

// Saves interrupted by a crash leave their temporary files beside the data
// files; the next start removes those whose writer is gone, and only those.
TEST(StaleTemps, RemovedAtStartBesideEachDataFile) {
    TempDir home;
    const std::string data = home / ".velkaro";
    const std::string other = home / "elsewhere";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(other);
    // Above the largest process id Linux hands out: a writer that is gone.
    const pid_t dead = 4194305;
    const pid_t live = ::getpid();

    const std::string stale[] = {
        fs::temp_path(data + "/sessions.json", dead, 1),
        fs::temp_path(data + "/projects.json", dead, 22),
        fs::temp_path(other + "/chats.json", dead, 333),
    };
    const std::string kept[] = {
        data + "/sessions.json",
        fs::temp_path(data + "/sessions.json", live, 4),  // a live process may be saving
        fs::temp_path(data + "/notes.json", dead, 5),     // no data file of this server
        fs::temp_path(data + "/chats.json", dead, 6),     // the chat file lives elsewhere here
        data + "/sessions.json.tmp-" + std::to_string(dead),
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
