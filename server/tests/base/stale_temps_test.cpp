#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/fs.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

// Above the largest process id Linux hands out: never a live process.
constexpr pid_t kEndedProcess = 4194305;

// Only what write_file_atomic itself would have named, left by a writer that
// is gone (or by an earlier process under this one's id), is removed.
TEST(StaleTemps, OnlyTemporariesOfGoneWritersAreRemoved) {
    TempDir dir;
    const std::string data = dir / "sessions.json";
    const pid_t dead = kEndedProcess;
    write_text(data, "{}");

    struct Entry {
        std::string name;
        bool removed;
    };
    const Entry entries[] = {
        {fs::temp_path("sessions.json", dead, 1), true},
        {fs::temp_path("sessions.json", ::getpid(), 2), true},
        {fs::temp_path("sessions.json", ::getppid(), 3), false},
        {fs::temp_path("sessions.jsonx", dead, 4), false},
        {fs::temp_path("other.json", dead, 5), false},
        {"sessions.json.tmp-" + std::to_string(dead), false},
        {"sessions.json.tmp-" + std::to_string(dead) + "-", false},
        {"sessions.json.tmp-" + std::to_string(dead) + "-7x", false},
        {"sessions.json.tmp--8", false},
        {"sessions.json.tmp-0-9", false},
        {"sessions.json.tmp-99999999999999999999-1", false},
        {"sessions.json.broken-123", false},
    };
    for (const Entry& e : entries) write_text(dir / e.name, "x");
    // Only plain files: a folder or a link of that name is no save of ours.
    const std::string folder = dir / fs::temp_path("sessions.json", dead, 10);
    const std::string link = dir / fs::temp_path("sessions.json", dead, 11);
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink(data, link);

    EXPECT_EQ(fs::remove_stale_temps({data, dir / "missing/chats.json"}), 2u);
    for (const Entry& e : entries) EXPECT_EQ(exists(dir / e.name), !e.removed) << e.name;
    EXPECT_TRUE(exists(data));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

}  // namespace
}  // namespace vk::test
