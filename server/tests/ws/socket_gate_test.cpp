#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "ws/socket_gate.h"

namespace vk::ws {
namespace {

std::string header_of(std::uint64_t size, bool binary = true) {
    unsigned char h[10];
    const std::size_t n = frame_header(size, binary, h);
    return std::string(reinterpret_cast<const char*>(h), n);
}

TEST(FrameHeader, EachLengthFormAtItsBounds) {
    struct Case {
        std::uint64_t size;
        bool binary;
        std::string header;
    };
    const Case cases[] = {
        {0, true, std::string("\x82\x00", 2)},
        {125, true, "\x82\x7d"},
        {126, true, std::string("\x82\x7e\x00\x7e", 4)},
        {65535, true, "\x82\x7e\xff\xff"},
        {65536, true, std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
        {(1ull << 32) + 5, true, std::string("\x82\x7f\x00\x00\x00\x01\x00\x00\x00\x05", 10)},
        {5, false, "\x81\x05"},
        {300, false, std::string("\x81\x7e\x01\x2c", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(header_of(c.size, c.binary), c.header) << c.size << ' ' << c.binary;
}

// A gate on one end of a stream socket pair; the test reads the other end.
class SocketGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        auto q = channels::bounded_queue<Outgoing>(kOutgoingCapacity);
        tx_ = q.first;
        rx_ = std::move(q.second);
        gate_.open(fds_[0], tx_, [this](std::string tail, SocketGate::Turn turn) {
            tails_ += tail;
            held_ = std::move(turn);
        });
    }
    void TearDown() override {
        held_.release();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }

    // What the peer can read now, without waiting.
    std::string readable() {
        std::string got;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    bool send(std::string_view payload, bool next_in_line = true) {
        return gate_.try_send_binary(payload, [next_in_line] { return next_in_line; });
    }

    int fds_[2] = {-1, -1};
    OutSender tx_;
    OutReceiver rx_;
    SocketGate gate_;
    std::string tails_;
    SocketGate::Turn held_;
};

TEST_F(SocketGateTest, ADirectMessageGoesOnlyWhenNothingIsAheadOfIt) {
    EXPECT_TRUE(send("k"));
    EXPECT_EQ(readable(), header_of(1) + "k");

    // Bytes that are not next in their stream.
    EXPECT_FALSE(send("k", false));

    // A message queued, then taken by the writer and still being written.
    ASSERT_EQ(tx_.try_send(Outgoing::text("queued")), channels::SendStatus::Sent);
    EXPECT_FALSE(send("k"));
    Outgoing taken;
    ASSERT_EQ(gate_.take(rx_, taken), channels::RecvStatus::Received);
    EXPECT_FALSE(send("k"));
    gate_.written();
    EXPECT_TRUE(send("k"));

    // Another write holds the socket's turn.
    {
        std::optional<SocketGate::Turn> turn = gate_.turn().try_lock();
        ASSERT_TRUE(turn);
        EXPECT_FALSE(send("k"));
    }
    EXPECT_TRUE(send("k"));

    gate_.close();
    EXPECT_FALSE(send("k"));
    EXPECT_EQ(readable(), header_of(1) + "k" + header_of(1) + "k");
    EXPECT_TRUE(tails_.empty());
}

// A socket that takes only part of a message: the rest goes to the io
// thread with the turn, so nothing else can be written in between.
TEST_F(SocketGateTest, WhatTheSocketDoesNotTakeKeepsTheTurnUntilWritten) {
    int small = 4096;
    ASSERT_EQ(::setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    const std::string payload(1 << 20, 'p');
    ASSERT_TRUE(send(payload));
    ASSERT_FALSE(tails_.empty());
    EXPECT_TRUE(held_.owns());
    EXPECT_FALSE(gate_.turn().try_lock());
    EXPECT_FALSE(send("k"));

    const std::string frame = header_of(payload.size()) + payload;
    std::string got = readable();
    ASSERT_LT(got.size(), frame.size());
    EXPECT_EQ(got + tails_, frame);

    held_.release();
    EXPECT_TRUE(send("k"));
    EXPECT_EQ(readable(), header_of(1) + "k");
}

}  // namespace
}  // namespace vk::ws
