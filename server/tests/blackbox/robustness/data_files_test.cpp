#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::ordered_json;

// What stands where a data file should be.
struct Broken {
    const char* what;
    std::function<void(const std::string& path)> make;
    // Whether what was moved aside is what was made.
    std::function<bool(const std::string& aside)> kept;
    bool only_without_root = false;  // root reads a file whatever its mode
};

const char* const kData[] = {"sessions.json", "projects.json", "chats.json"};

// The entries beside `file` that are copies moved aside.
std::vector<std::string> moved_aside(const std::string& folder, const std::string& file) {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(file + ".broken-")) out.push_back(e.path());
    return out;
}

// Whatever stands in place of a data file, the server starts, moves it
// aside with a log line that says where to, starts empty and saves its data
// where the file was.
TEST(DataFiles, WhatIsNoUsableFileIsMovedAsideAndTheServerStartsEmpty) {
    const Broken cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const std::string& a) { return stdfs::is_fifo(stdfs::symlink_status(a)); }},
        {"a folder",
         [](const std::string& p) {
             stdfs::create_directories(p);
             write_text(p + "/inside", "kept");
         },
         [](const std::string& a) { return read_text(a + "/inside") == "kept"; }},
        {"a link to itself", [](const std::string& p) { stdfs::create_symlink(p, p); },
         [](const std::string& a) { return stdfs::is_symlink(stdfs::symlink_status(a)); }},
        {"a file of no access",
         [](const std::string& p) {
             write_text(p, "{}");
             ::chmod(p.c_str(), 0);
         },
         [](const std::string& a) { return stdfs::is_regular_file(a); }, true},
        {"text that is not JSON", [](const std::string& p) { write_text(p, "{\"sessions\": [ oops"); },
         [](const std::string& a) { return read_text(a) == "{\"sessions\": [ oops"; }},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.only_without_root && ::geteuid() == 0) continue;
        TempDir home;
        const std::string data = home / ".velkaro";
        stdfs::create_directories(data);
        for (const char* file : kData) c.make(data + "/" + file);
        ServerProcess::Options o;
        o.home = home.path();
        ServerProcess server(o);

        for (const char* file : kData) {
            const std::string path = data + "/" + file;
            auto aside = moved_aside(data, file);
            ASSERT_EQ(aside.size(), 1u) << file;
            EXPECT_TRUE(c.kept(aside[0])) << file;
            EXPECT_TRUE(server.wait_for_log("path=" + path + " moved_to=" + aside[0])) << server.stdout_text();
        }
        // Saved at start, empty.
        EXPECT_EQ(read_text(data + "/sessions.json"), "{\n  \"sessions\": []\n}");
        const Headers token{{"Authorization", server.bearer()}, {"Content-Type", "application/json"}};
        EXPECT_EQ(http_request(server.port(), "GET", "/projects", token).body, "[]");
        const std::string project = home / "project";
        stdfs::create_directories(project);
        ASSERT_EQ(http_request(server.port(), "POST", "/projects", token, Json({{"path", project}}).dump()).status,
                  200);
        EXPECT_EQ(Json::parse(read_text(data + "/projects.json"))["projects"].size(), 1u);
        EXPECT_EQ(moved_aside(data, "projects.json").size(), 1u) << "the save moved its own file aside";
        EXPECT_EQ(server.stop(), 0);
    }
}

}  // namespace
}  // namespace vk::test
