#include <gtest/gtest.h>

#include <string>

#include "grid_client.h"

namespace vk::test {
namespace {

// A client that sends a resize per mouse move during a drag: thousands of
// them, on a session with a long history that every resize reflows. The
// connection still answers, the screen and the program end at the last size,
// and what the client sends after the burst meets that size.
TEST(GridResizeBurst, TheLastOfABurstIsTheSizeAndTheConnectionAnswers) {
    ServerProcess server(grid_server("eager", {"--grid-history-lines", "10000"}));
    TempDir dir;
    const std::string noted = dir / "sizes";
    GridClient client(server);
    ASSERT_TRUE(client.create(
        sh("seq 1 12000; echo ready; while read l; do stty size >> '" + noted + "'; echo noted; done"), 100, 30));
    ASSERT_TRUE(client.view.until_screen(*client.ws, "ready"));

    constexpr int kResizes = 2000;
    for (int i = 0; i < kResizes; ++i) {
        const bool wide = i % 2 == 1;
        const int cols = wide ? 200 : 80;
        const int rows = wide ? 60 : 24;
        ASSERT_TRUE(client.send({{"type", "resize"}, {"cols", cols}, {"rows", rows}}));
        // As a real client's, the screen takes the size asked for at once.
        client.view.model.resize(static_cast<std::uint16_t>(cols), static_cast<std::size_t>(rows));
    }
    EXPECT_TRUE(client.fence()) << "a ping after the burst is answered";
    ASSERT_TRUE(client.type("\n"));
    ASSERT_TRUE(wait_until([&] { return exists(noted) && read_text(noted).find('\n') != std::string::npos; }, 60s));
    EXPECT_EQ(read_text(noted), "60 200\n") << "the program's first look after the burst";

    GridClient other(server);
    ASSERT_TRUE(other.attach(client.view.session_id()));
    EXPECT_EQ(other.view.attached["cols"], 200);
    EXPECT_EQ(other.view.attached["rows"], 60);
    EXPECT_EQ(other.view.model.rows, 60u);
}

// One client resizes while another attaches without a size each time, which
// keeps the session's size. However the two interleave, the session, its
// grid and the resizing client's screen stay at the size asked for last:
// an attach never brings back a size from before a resize.
TEST(GridResizeBurst, AnAttachWithoutASizeNeverUndoesAResize) {
    ServerProcess server(grid_server("eager"));
    GridClient resizer(server);
    ASSERT_TRUE(resizer.create(sh("exec cat"), 80, 24));
    GridClient watcher(server);
    const std::string id = resizer.view.session_id();
    for (int i = 0; i < 150; ++i) {
        const bool narrow = i % 2 == 0;
        const int cols = narrow ? 70 : 80;
        const int rows = narrow ? 20 : 24;
        ASSERT_TRUE(resizer.send({{"type", "resize"}, {"cols", cols}, {"rows", rows}}));
        resizer.view.model.resize(static_cast<std::uint16_t>(cols), static_cast<std::size_t>(rows));
        ASSERT_TRUE(watcher.attach(id));
        // A search is answered after the connection's resizes are applied;
        // the frames before its answer are checked against the screen.
        ASSERT_TRUE(resizer.send({{"type", "search"}, {"query", "x"}}));
        ASSERT_TRUE(resizer.view.until_text(*resizer.ws, "search_result")) << "round " << i;

        GridClient probe(server);
        ASSERT_TRUE(probe.attach(id));
        ASSERT_EQ(probe.view.attached["cols"], cols) << "round " << i;
        ASSERT_EQ(probe.view.attached["rows"], rows) << "round " << i;
        ASSERT_EQ(probe.view.model.columns, cols) << "round " << i;
    }
}

}  // namespace
}  // namespace vk::test
