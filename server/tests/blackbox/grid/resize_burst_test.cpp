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
        ASSERT_TRUE(client.send({{"type", "resize"}, {"cols", wide ? 200 : 80}, {"rows", wide ? 60 : 24}}));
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

}  // namespace
}  // namespace vk::test
