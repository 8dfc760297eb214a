#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "session/pty_session.h"
#include "session/registry.h"
#include "support/temp_dir.h"
#include "ws/connection.h"
#include "ws/raw_attach.h"

namespace vk::ws {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(UnsentOffset, ChunksAgainstThePositionSentSoFar) {
    struct Case {
        std::uint64_t seq;
        std::size_t size;
        std::uint64_t sent;
        std::optional<std::size_t> offset;
    };
    const Case cases[] = {
        {0, 10, 0, 0},              // the next chunk, whole
        {20, 10, 10, 0},            // past a gap the ring will repair: whole
        {0, 10, 10, std::nullopt},  // ends exactly where we are
        {0, 10, 25, std::nullopt},  // wholly before
        {5, 10, 8, 3},              // straddles: only its tail
        {5, 10, 14, 9},             // one byte left
    };
    for (const auto& c : cases)
        EXPECT_EQ(unsent_offset(c.seq, c.size, c.sent), c.offset) << c.seq << "+" << c.size << " at " << c.sent;
}

asio::awaitable<void> feed_text(Connection& c, std::string text) { co_await c.on_text(text); }
asio::awaitable<void> feed_binary(Connection& c, std::string bytes) { co_await c.on_binary(bytes); }
asio::awaitable<void> feed_close(Connection& c) {
    c.close();
    co_return;
}

// A connection whose outgoing queue the test drains by hand, so a client
// that stops reading is exact: the queue simply stays full.
class ConnectionTest : public ::testing::Test {
protected:
    void start(std::size_t scrollback = 262144) {
        state_.registry = std::make_shared<session::SessionRegistry>(8, "/bin/sh", scrollback, session::GridSettings{});
        state_.auth_token = std::make_shared<const std::string>("t");
        state_.session_store = std::make_shared<session::SharedSessionStore>();
        state_.sessions_path = std::make_shared<const std::string>(dir_ / "sessions.json");
        auto q = channels::bounded_queue<Outgoing>(kOutgoingCapacity);
        tx_ = q.first;
        rx_ = std::move(q.second);
        conn_ = std::make_unique<Connection>(state_, Lang::En, q.first);
        runner_ = std::thread([this] { io_.run(); });
    }

    void TearDown() override {
        if (conn_) asio::co_spawn(strand_, feed_close(*conn_), asio::use_future).get();
        rx_.close();
        if (state_.registry) state_.registry->kill_all();
        work_.reset();
        runner_.join();
        conn_.reset();
    }

    std::future<void> text(const std::string& t) { return asio::co_spawn(strand_, feed_text(*conn_, t), asio::use_future); }

    std::shared_ptr<session::PtySession> spawn(std::vector<std::string> cmd) {
        session::CreateParams p;
        p.cmd = std::move(cmd);
        auto s = state_.registry->create(p);
        EXPECT_TRUE(s) << (s ? "" : s.error().text());
        return s ? *s : nullptr;
    }

    std::optional<Outgoing> next(std::chrono::milliseconds deadline = 30s) {
        Outgoing m;
        if (rx_.recv_for(m, deadline) != channels::RecvStatus::Received) return std::nullopt;
        return m;
    }
    static std::string bytes_of(const Outgoing& m) {
        std::string out;
        for (const Outgoing::Piece& p : m.pieces) out += p.bytes;
        return out;
    }
    static Json json_of(const Outgoing& m) { return m.binary ? Json() : Json::parse(bytes_of(m)); }

    test::TempDir dir_;
    asio::io_context io_;
    asio::strand<asio::io_context::executor_type> strand_ = asio::make_strand(io_);
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
    std::thread runner_;
    RouteState state_;
    OutSender tx_;
    OutReceiver rx_;
    std::unique_ptr<Connection> conn_;
};

const std::string kLine = "0123456789abcdef\r\n";

TEST_F(ConnectionTest, LagWhileTheReplayWaitsForRoomIsRepairedFromTheAttachPosition) {
    start(256u << 20);
    // A line per write: a reader that keeps up makes a chunk of each, so a
    // whole broadcast of chunks comes with little output. A program that
    // fills the terminal as fast as it can makes chunks of up to 64 KiB.
    auto noisy = spawn({"/bin/sh", "-c", "while :; do echo 0123456789abcdef; done"});
    ASSERT_TRUE(noisy);
    // The client reads nothing: the queue is full before the attach.
    for (std::size_t i = 0; i < kOutgoingCapacity; ++i) ASSERT_EQ(tx_.try_send(Outgoing::text("{}")), channels::SendStatus::Sent);
    auto handled = text(R"({"type":"attach","session_id":")" + noisy->id().hyphenated() + R"(","since_seq":0})");
    // The attach subscribes to the output, then waits for room for its reply
    // without yielding the strand before: once a turn queued behind it has
    // run, it has subscribed. Once a probe subscribed after it has seen more
    // chunks than the broadcast holds, the attachment has fallen behind.
    ASSERT_EQ(asio::post(strand_, asio::use_future).wait_for(30s), std::future_status::ready);
    {
        channels::BroadcastReceiver<session::ChunkPtr> probe = noisy->subscribe_output();
        std::uint64_t chunks = 0;
        ASSERT_TRUE(test::wait_until(
            [&] {
                session::ChunkPtr chunk;
                for (channels::Received r = probe.try_recv(chunk); r.value() || r.lagged(); r = probe.try_recv(chunk))
                    chunks += r.value() ? 1 : r.missed;
                return chunks > session::kOutputCapacity;
            },
            120s));
    }
    // What the check below reads through: the backlog, its repair and live
    // output after it.
    const std::uint64_t read_to = noisy->end_seq() + (4u << 20);

    for (std::size_t i = 0; i < kOutgoingCapacity; ++i) ASSERT_TRUE(next());
    auto attached = next();
    ASSERT_TRUE(attached);
    Json a = json_of(*attached);
    ASSERT_EQ(a["type"], "attached");
    const std::uint64_t seq = a["seq"];
    std::uint64_t pos = seq - a["replay_bytes"].get<std::uint64_t>();
    EXPECT_EQ(a["truncated"], false);
    if (pos < seq) {
        auto replay = next();
        ASSERT_TRUE(replay && replay->binary);
        pos += replay->size();
    }
    ASSERT_EQ(pos, seq);
    ASSERT_EQ(handled.wait_for(30s), std::future_status::ready);

    auto first = next();
    ASSERT_TRUE(first && !first->binary);
    EXPECT_EQ(json_of(*first).dump(), Json({{"type", "resync"}, {"from_seq", seq}, {"truncated", false}}).dump());
    // From there on the bytes continue without gap or overlap.
    std::uint64_t misplaced = 0;
    while (pos < read_to) {
        auto m = next();
        ASSERT_TRUE(m);
        if (!m->binary) {
            Json j = json_of(*m);
            ASSERT_EQ(j["type"], "resync") << j.dump();
            ASSERT_EQ(j["truncated"], false);
            pos = j["from_seq"];
            continue;
        }
        const std::string bytes = bytes_of(*m);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != kLine[(pos + i) % kLine.size()]) ++misplaced;
        pos += bytes.size();
    }
    EXPECT_EQ(misplaced, 0u);
}

// A client that paused catches up: what waited for it comes in messages
// that join many chunks, none over 1 MiB, and the bytes go on without gap.
TEST_F(ConnectionTest, AForwarderThatIsBehindCatchesUpInLargeMessages) {
    start();
    auto noisy = spawn({"yes", "0123456789abcdef"});
    ASSERT_TRUE(noisy);
    const std::string since = std::to_string(noisy->end_seq());
    ASSERT_EQ(text(R"({"type":"attach","session_id":")" + noisy->id().hyphenated() + R"(","since_seq":)" + since +
                   "}")
                  .wait_for(30s),
              std::future_status::ready);
    auto attached = next();
    ASSERT_TRUE(attached);
    const Json a = json_of(*attached);
    std::uint64_t pos = a["seq"];
    if (a["replay_bytes"] != 0) {
        ASSERT_TRUE(next());
    }
    // The client reads nothing while the program writes well over a
    // chunk's 64 KiB, but fewer chunks than the broadcast holds.
    const std::uint64_t paused_at = noisy->end_seq();
    ASSERT_TRUE(test::wait_until([&] { return noisy->end_seq() > paused_at + 200000; }, 60s));
    std::size_t largest = 0;
    std::uint64_t misplaced = 0;
    while (pos < paused_at + 200000) {
        auto m = next();
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->binary) << json_of(*m).dump();
        const std::string bytes = bytes_of(*m);
        largest = std::max(largest, bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] != kLine[(pos + i) % kLine.size()]) ++misplaced;
        pos += bytes.size();
    }
    EXPECT_EQ(misplaced, 0u);
    EXPECT_GT(largest, 65536u);
    EXPECT_LE(largest, (1u << 20) + 65536u);
}

TEST_F(ConnectionTest, AnAbortedForwarderQueuesNothingMoreAndLetsItsSessionGo) {
    start();
    auto noisy = spawn({"yes", "AAAA"});
    auto quiet = spawn({"cat"});
    ASSERT_TRUE(noisy && quiet);
    ASSERT_EQ(text(R"({"type":"attach","session_id":")" + noisy->id().hyphenated() + R"("})").wait_for(30s),
              std::future_status::ready);
    // The forwarder keeps its output to two messages in the queue (here
    // `attached` and the replay) and then waits, output in hand.
    const std::uint64_t attached_at = noisy->end_seq();
    ASSERT_TRUE(test::wait_until([&] { return tx_.size() >= 2 && noisy->end_seq() > attached_at + 65536; }, 60s));
    auto handled = text(R"({"type":"attach","session_id":")" + quiet->id().hyphenated() + R"("})");

    std::size_t before = 0;
    for (;;) {
        auto m = next();
        ASSERT_TRUE(m);
        if (!m->binary && json_of(*m)["type"] == "attached" && json_of(*m)["session_id"] == quiet->id().hyphenated())
            break;
        ++before;
    }
    EXPECT_LE(before, kOutgoingCapacity);
    ASSERT_EQ(handled.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(text(R"({"type":"ping","ts":1})").wait_for(30s), std::future_status::ready);
    auto after = next();
    ASSERT_TRUE(after);
    EXPECT_EQ(json_of(*after).dump(), R"({"type":"pong","ts":1})");
    // Only the registry and this test hold the noisy session now.
    EXPECT_TRUE(test::wait_until([&] { return noisy.use_count() == 2; }, 30s)) << noisy.use_count();

    ASSERT_EQ(text(R"({"type":"detach"})").wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(test::wait_until([&] { return quiet.use_count() == 2; }, 30s)) << quiet.use_count();
}

TEST_F(ConnectionTest, ABigPasteWaitsInBlocksNotAsOneHugeBlock) {
    start();
    // A terminal in its line mode with echo takes every byte of a line with
    // no end, dropping what does not fit, so the writer would never wait.
    // Raw and silent, it holds what its buffers hold and then pushes back.
    auto deaf = spawn({"/bin/sh", "-c", "stty raw -echo && echo deaf && exec sleep 1000"});
    ASSERT_TRUE(deaf);
    ASSERT_TRUE(test::wait_until([&] { return deaf->snapshot_since(0).bytes.find("deaf") != std::string::npos; }, 60s));
    ASSERT_EQ(text(R"({"type":"attach","session_id":")" + deaf->id().hyphenated() + R"("})").wait_for(30s),
              std::future_status::ready);
    constexpr std::size_t kBlocks = 64;
    std::string paste(kBlocks * 65536 + 1, 'p');
    ASSERT_EQ(asio::co_spawn(strand_, feed_binary(*conn_, paste), asio::use_future).wait_for(60s),
              std::future_status::ready);
    // The writer thread (or the connection writing ahead of it) holds one
    // block and the terminal well under half of the paste, whatever the
    // kernel's buffer sizes; as one block the paste would have left at most
    // one waiting.
    EXPECT_GE(deaf->input().size(), kBlocks / 2);
}

TEST_F(ConnectionTest, ClosingLeavesTheSessionRunningAndHeldByTheRegistryAlone) {
    start();
    auto s = spawn({"cat"});
    ASSERT_TRUE(s);
    ASSERT_EQ(text(R"({"type":"attach","session_id":")" + s->id().hyphenated() + R"("})").wait_for(30s),
              std::future_status::ready);
    ASSERT_TRUE(next());
    asio::co_spawn(strand_, feed_close(*conn_), asio::use_future).get();
    EXPECT_TRUE(test::wait_until([&] { return s.use_count() == 2; }, 30s)) << s.use_count();
    EXPECT_TRUE(s->status().running());
}

}  // namespace
}  // namespace vk::ws
