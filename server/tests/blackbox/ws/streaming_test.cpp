#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "support/http_client.h"
#include "support/temp_dir.h"
#include "ws_session.h"

namespace vk::test {
namespace {

ServerProcess::Options sh_server(std::vector<std::string> extra = {}) {
    ServerProcess::Options o;
    o.args = {"--shell", "/bin/sh"};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    return o;
}

Json sessions_file(const ServerProcess& server) {
    return Json::parse(read_text(server.home() + "/.velkaro/sessions.json"), nullptr, false);
}

Json listed(const ServerProcess& server) {
    auto r = http_request(server.port(), "GET", "/sessions", {{"Authorization", server.bearer()}});
    return Json::parse(r.body, nullptr, false);
}

// A client that created a session and read its `attached`.
struct Created {
    std::unique_ptr<WsClient> client;
    RawStream stream;
    std::string id() const { return stream.session_id(); }
};

Created create(const ServerProcess& server, const Json& msg, int receive_buffer = 0) {
    Created c{open_client(server, {}, receive_buffer), {}};
    EXPECT_TRUE(c.client->send_json(msg));
    EXPECT_TRUE(c.stream.until_attached(*c.client));
    return c;
}

// Sends a ping and reads up to its pong: everything the server queued before
// is then in the stream.
void fence(WsClient& c, RawStream& s, std::uint64_t ts = 77) {
    ASSERT_TRUE(c.send_json({{"type", "ping"}, {"ts", ts}}));
    ASSERT_TRUE(s.until_text(c, "pong"));
    EXPECT_EQ(s.texts.back()["ts"], ts);
}

TEST(WsStreaming, CreateRecordsTheSessionBeforeAnyOutput) {
    TempDir bin;
    // A stand-in agent: shows its arguments, then echoes.
    write_text(bin / "claude", "#!/bin/sh\necho \"ARGS:$*\"\nexec cat\n");
    std::filesystem::permissions(bin / "claude", std::filesystem::perms::owner_all);
    ServerProcess::Options o = sh_server();
    o.env["PATH"] = bin.path() + ":" + std::string(std::getenv("PATH"));
    ServerProcess server(o);

    auto claude = create(server, create_msg({"claude"}, 100, 30));
    EXPECT_EQ(claude.stream.attached["status"], "running");
    EXPECT_EQ(claude.stream.attached["mode"], "raw");
    EXPECT_EQ(claude.stream.attached["cols"], 100);
    EXPECT_EQ(claude.stream.attached["rows"], 30);
    // `attached` comes before the output, and the record is already there.
    Json file = sessions_file(server);
    ASSERT_EQ(file["sessions"].size(), 1u) << file.dump();
    Json record = file["sessions"][0];
    EXPECT_EQ(record["id"], claude.id());
    ASSERT_EQ(record["cmd"].size(), 3u);
    EXPECT_EQ(record["cmd"][1], "--session-id");
    std::string conversation = record["cmd"][2];
    EXPECT_EQ(record["agent_session_id"], conversation);
    ASSERT_TRUE(claude.stream.until_bytes(*claude.client, "\r\n"));
    EXPECT_NE(claude.stream.bytes.find("ARGS:--session-id " + conversation), std::string::npos);

    // Without a command: the server's shell, recorded with an empty command.
    auto shell = create(server, {{"type", "create"}, {"cols", 80}, {"rows", 24}});
    Json list = listed(server);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["id"], shell.id());
    EXPECT_EQ(list[1]["command"], "/bin/sh");
    file = sessions_file(server);
    ASSERT_EQ(file["sessions"].size(), 2u);
    EXPECT_EQ(file["sessions"][1]["cmd"], Json::array());
    EXPECT_EQ(file["sessions"][1]["agent_session_id"], nullptr);
    EXPECT_TRUE(server.wait_for_log("attach (create) requested=raw grid_enabled=true"));
    EXPECT_TRUE(server.wait_for_log("session created and attached session=" + shell.id()));
}

TEST(WsStreaming, AFailedCreateSaysWhyAndLeavesTheAttachmentAlone) {
    ServerProcess server(sh_server({"--max-sessions", "1"}));
    auto first = create(server, create_msg({"cat"}));
    ASSERT_TRUE(first.client->send_json(create_msg({"cat"})));
    ASSERT_TRUE(first.stream.until_text(*first.client, "error"));
    EXPECT_EQ(first.stream.texts.back().dump(),
              R"j({"type":"error","code":"spawn_failed","message":"too many sessions (max 1)"})j");
    ASSERT_TRUE(first.client->send_binary("still mine\n"));
    EXPECT_TRUE(first.stream.until_bytes(*first.client, "still mine"));
    EXPECT_EQ(sessions_file(server)["sessions"].size(), 1u);
}

TEST(WsStreaming, ReplayAndLiveAreTheOutputExactlyForEveryClientAcrossADetach) {
    ServerProcess server(sh_server());
    const int lines = 15000;
    const std::string expected = numbered_lines(lines);
    auto a = create(server, create_msg(sh(numbered_lines_script(lines) + "; exit 3")));
    // Whatever came out before the reply is replayed from the first byte.
    ASSERT_EQ(a.stream.attached["seq"], a.stream.attached["replay_bytes"]);

    // Others attach while it runs (or after it ended: the same bytes either way).
    auto b = open_client(server);
    ASSERT_TRUE(b->send_json(attach_msg(a.id())));
    RawStream bs;
    // A replay from a point the session has not reached yet starts where the
    // output is: c asks for 1000 only once the session is past it.
    ASSERT_TRUE(a.stream.until(*a.client, [](const RawStream& s) { return s.bytes.size() >= 1000 || s.exit; }));
    auto c = open_client(server);
    ASSERT_TRUE(c->send_json(attach_msg(a.id(), 1000)));
    RawStream cs;

    ASSERT_TRUE(a.stream.until(*a.client, [](const RawStream& s) { return s.bytes.size() >= 30000 || s.exit; }));
    ASSERT_TRUE(a.client->send_text(R"({"type":"detach"})"));
    fence(*a.client, a.stream);
    const std::uint64_t reached = a.stream.pos;
    ASSERT_EQ(reached, a.stream.bytes.size());
    ASSERT_TRUE(a.client->send_json(attach_msg(a.id(), reached)));
    ASSERT_TRUE(a.stream.until_attached(*a.client));
    EXPECT_EQ(a.stream.attached["seq"].get<std::uint64_t>() - a.stream.attached["replay_bytes"].get<std::uint64_t>(),
              reached);
    EXPECT_EQ(a.stream.attached["truncated"], false);
    ASSERT_TRUE(a.stream.until_exit(*a.client));
    EXPECT_EQ(a.stream.bytes, expected);
    EXPECT_EQ(a.stream.exit->dump(), R"({"type":"exit","code":3,"signal":null})");

    ASSERT_TRUE(bs.until_exit(*b));
    EXPECT_EQ(bs.attached["truncated"], false);
    EXPECT_EQ(bs.bytes, expected);
    ASSERT_TRUE(cs.until_exit(*c));
    EXPECT_EQ(cs.bytes, expected.substr(1000));
    EXPECT_EQ(cs.exit->dump(), R"({"type":"exit","code":3,"signal":null})");
    EXPECT_TRUE(bs.resyncs.empty() && cs.resyncs.empty() && bs.texts.empty() && cs.texts.empty());

    // An exited session replays and reports its end at once.
    auto late = open_client(server);
    ASSERT_TRUE(late->send_json(attach_msg(a.id())));
    RawStream ls;
    ASSERT_TRUE(ls.until_exit(*late));
    EXPECT_EQ(ls.attached["status"], "exited");
    EXPECT_EQ(ls.attached["seq"], expected.size());
    EXPECT_EQ(ls.bytes, expected);
}

// While nobody watches a session raw, its output goes only to the ring (and
// the grid): a raw attachment that comes while the program writes must still
// get every byte, from its replay and then live, whoever else watches.
TEST(WsStreaming, ARawAttachmentToOutputNobodyWatchedRawMissesNothing) {
    for (const bool grid_watcher : {false, true}) {
        SCOPED_TRACE(grid_watcher ? "a grid watcher" : "no watcher");
        // A ring that holds the whole output: whenever a client comes, its
        // replay starts at the first byte.
        ServerProcess server(sh_server({"--scrollback-bytes", "4194304"}));
        const int lines = 40000;
        const std::string expected = numbered_lines(lines);
        TempDir dir;
        const std::string go = dir / "go";
        auto a = create(
            server, create_msg(sh("while [ ! -e " + go + " ]; do sleep 0.01; done; " + numbered_lines_script(lines))));
        ASSERT_TRUE(a.client->send_text(R"({"type":"detach"})"));
        fence(*a.client, a.stream);
        std::unique_ptr<WsClient> g;
        RawStream gs;
        if (grid_watcher) {
            g = open_client(server);
            Json attach = attach_msg(a.id());
            attach["mode"] = "grid";
            ASSERT_TRUE(g->send_json(attach));
            ASSERT_TRUE(gs.until_attached(*g));
            ASSERT_EQ(gs.attached.value("mode", ""), "grid");
        }
        write_text(go, "");

        // Each comes once the one before it has seen some output, so most
        // attach while the program writes and nobody else takes it raw.
        std::vector<std::pair<std::unique_ptr<WsClient>, RawStream>> late;
        for (int i = 0; i < 3; ++i) {
            late.emplace_back(open_client(server), RawStream{});
            auto& [c, st] = late.back();
            ASSERT_TRUE(c->send_json(attach_msg(a.id(), 0)));
            ASSERT_TRUE(st.until(*c, [](const RawStream& s) { return s.bytes.size() > 40000 || s.exit; }));
            ASSERT_TRUE(c->send_text(R"({"type":"detach"})"));
            fence(*c, st);
            // Back from where it got to, now that it is the only raw watcher
            // or one of none.
            ASSERT_TRUE(c->send_json(attach_msg(a.id(), st.pos)));
            if (g) gs.step(*g, 1ms);
        }
        for (auto& [c, st] : late) {
            ASSERT_TRUE(st.until_exit(*c));
            EXPECT_EQ(st.bytes.size(), expected.size());
            EXPECT_TRUE(st.bytes == expected) << "a late client's stream differs from the program's output";
            EXPECT_TRUE(st.resyncs.empty());
        }
    }
}

TEST(WsStreaming, ReplayPositions) {
    ServerProcess server(sh_server());
    const std::string expected = numbered_lines(500);
    auto a = create(server, create_msg(sh(numbered_lines_script(500) + "; exec cat")));
    ASSERT_TRUE(a.stream.until(*a.client, [&](const RawStream& s) { return s.bytes.size() >= expected.size(); }));
    ASSERT_EQ(a.stream.bytes, expected);
    const std::uint64_t end = expected.size();

    struct Case {
        std::optional<std::uint64_t> since;
        std::uint64_t replayed_from;
    };
    const Case cases[] = {{std::nullopt, 0}, {0, 0}, {1234, 1234}, {end, end}, {end + 1, end}, {1u << 30, end}};
    for (const auto& k : cases) {
        auto c = open_client(server);
        ASSERT_TRUE(c->send_json(attach_msg(a.id(), k.since)));
        RawStream s;
        ASSERT_TRUE(s.until_attached(*c));
        EXPECT_EQ(s.attached["seq"], end);
        EXPECT_EQ(s.attached["replay_bytes"], end - k.replayed_from);
        EXPECT_EQ(s.attached["truncated"], false);
        // Nothing else is queued before the pong: no empty replay message.
        fence(*c, s);
        EXPECT_EQ(s.bytes, expected.substr(k.replayed_from));
    }
}

TEST(WsStreaming, ATruncatedRingReplaysWhatItHolds) {
    ServerProcess server(sh_server({"--scrollback-bytes", "1000"}));
    const std::string expected = numbered_lines(600);
    auto a = create(server, create_msg(sh(numbered_lines_script(600) + "; exec cat")));
    ASSERT_TRUE(a.stream.until(*a.client, [&](const RawStream& s) { return s.pos >= expected.size(); }));
    for (std::uint64_t since : {0ull, 100ull}) {
        auto c = open_client(server);
        ASSERT_TRUE(c->send_json(attach_msg(a.id(), since)));
        RawStream s;
        ASSERT_TRUE(s.until_attached(*c));
        EXPECT_EQ(s.attached["truncated"], true);
        EXPECT_EQ(s.attached["replay_bytes"], 1000);
        EXPECT_EQ(s.attached["seq"], expected.size());
        fence(*c, s);
        EXPECT_EQ(s.bytes, expected.substr(expected.size() - 1000));
    }
}

// The byte at position p of `seq 1 N` through the terminal ("1\r\n2\r\n…"):
// no two positions far apart look alike, so a wrong position shows.
char seq_output_at(std::uint64_t p) {
    std::uint64_t first = 1, count = 9;
    for (std::uint64_t digits = 1;; ++digits, first *= 10, count *= 10) {
        std::uint64_t width = digits + 2;
        if (p < count * width) {
            std::string line = std::to_string(first + p / width) + "\r\n";
            return line[p % width];
        }
        p -= count * width;
    }
}

TEST(WsStreaming, AStalledReaderIsResynchronisedAndNobodyElseWaits) {
    ServerProcess server(sh_server());
    auto stalled = create(server, create_msg({"seq", "1", "1000000000000"}), 4096);
    std::uint64_t misplaced = 0;
    auto check = [&misplaced](std::uint64_t pos, std::string_view data) {
        for (std::size_t i = 0; i < data.size(); ++i)
            if (data[i] != seq_output_at(pos + i)) ++misplaced;
    };
    stalled.stream.on_bytes = check;

    auto other = open_client(server);
    ASSERT_TRUE(other->send_json(attach_msg(stalled.id(), 0)));
    RawStream os;
    os.on_bytes = check;
    ASSERT_TRUE(os.until_attached(*other));
    // The stalled client reads nothing until its forwarder has fallen a whole
    // broadcast behind; meanwhile the other one keeps reading.
    ASSERT_TRUE(wait_until(
        [&] {
            os.step(*other, 100ms);
            return server.stdout_text().find("client lagged; resyncing from ring") != std::string::npos;
        },
        120s));
    const std::uint64_t other_before = os.pos;
    ASSERT_TRUE(os.until(*other, [&](const RawStream& s) { return s.pos > other_before + (1u << 20); }));

    ASSERT_TRUE(stalled.stream.until(*stalled.client, [](const RawStream& s) { return !s.resyncs.empty(); }, 120s));
    const std::uint64_t after_resync = stalled.stream.pos;
    ASSERT_TRUE(stalled.stream.until(*stalled.client, [&](const RawStream& s) { return s.pos > after_resync + 100000; }));
    EXPECT_TRUE(stalled.stream.texts.empty()) << stalled.stream.texts.front().dump();
    EXPECT_EQ(misplaced, 0u);

    ASSERT_TRUE(stalled.client->send_json({{"type", "kill"}, {"session_id", stalled.id()}}));
    EXPECT_TRUE(stalled.stream.until_exit(*stalled.client));
    EXPECT_TRUE(os.until_exit(*other));
}

// `seq 1 N` through the terminal, made again byte by byte as it arrives.
class SeqOutput {
public:
    explicit SeqOutput(std::uint64_t last) : last_(last) {}
    // The bytes that do not continue the output; every byte counts once.
    std::uint64_t misplaced(std::string_view data) {
        std::uint64_t wrong = 0;
        for (char c : data) {
            if (n_ > last_ || c != line_[at_]) ++wrong;
            if (++at_ < line_.size()) continue;
            at_ = 0;
            line_ = std::to_string(++n_) + "\r\n";
        }
        return wrong;
    }
    // The length of the whole output.
    std::uint64_t total() const {
        std::uint64_t bytes = 0;
        for (std::uint64_t first = 1, digits = 1; first <= last_; first *= 10, ++digits)
            bytes += (std::min(last_, first * 10 - 1) - first + 1) * (digits + 2);
        return bytes;
    }

private:
    std::uint64_t last_;
    std::uint64_t n_ = 1;
    std::string line_ = "1\r\n";
    std::size_t at_ = 0;
};

// However small the pieces the terminal hands over, a client that reads as
// fast as it can is sent the whole flood: every byte in order, no resync.
// The creating client gets it from the first byte even when the program has
// written more than the ring holds before the session is attached.
TEST(WsStreaming, AFastReaderGetsEveryByteOfAFloodInOrder) {
    struct Case {
        std::vector<std::string> extra;
        std::uint64_t last;
    };
    const Case cases[] = {
        {{}, 3000000},                             // about 24 MB through the default ring
        {{"--scrollback-bytes", "4096"}, 200000},  // about 1.3 MB, a ring smaller than the first read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        ServerProcess server(sh_server(c.extra));
        auto flood = create(server, create_msg({"seq", "1", std::to_string(c.last)}));
        SeqOutput expected(c.last);
        std::uint64_t received = flood.stream.pos, misplaced = 0, resyncs = 0;
        ASSERT_EQ(received, 0u) << flood.stream.attached.dump();
        for (bool exited = false; !exited;) {
            auto m = flood.client->next(120s);
            ASSERT_TRUE(m) << "stopped at " << received;
            if (m->binary) {
                misplaced += expected.misplaced(m->data);
                received += m->data.size();
                continue;
            }
            const std::string type = Json::parse(m->data).value("type", "");
            if (type == "resync") ++resyncs;
            exited = type == "exit";
        }
        EXPECT_EQ(resyncs, 0u);
        EXPECT_EQ(misplaced, 0u);
        EXPECT_EQ(received, expected.total());
    }
}

// The WebSocket layer's answers to pings go out between the frames of the
// output, never inside one. The client has a small receive buffer and stops
// reading for a moment after its pings, so the server's frame in flight
// waits for room while the pings arrive: the output must stay whole frames
// and every ping be answered.
TEST(WsStreaming, PingsAreAnsweredBetweenTheFramesOfAFlood) {
    ServerProcess server(sh_server());
    auto flood = create(server, create_msg({"yes", "0123456789abcdef"}), 4096);
    std::size_t pings = 0;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(flood.client->send_ping());
            ++pings;
        }
        // A reader that pauses, as a busy client does; nothing is waited for.
        std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(flood.stream.until(*flood.client, [&](const RawStream&) { return flood.client->pongs() == pings; }))
            << "round " << round << ": " << flood.client->pongs() << " of " << pings << " pings answered";
    }
    for (const Json& t : flood.stream.texts) EXPECT_NE(t.value("type", ""), "error") << t.dump();
}

TEST(WsStreaming, DroppingAConnectionWithOutputQueuedLeavesTheSessionRunning) {
    ServerProcess server(sh_server());
    auto noisy = create(server, create_msg({"yes", "0123456789abcdef"}), 4096);
    const std::string id = noisy.id();
    noisy.client->drop();
    EXPECT_TRUE(wait_until([&] { return server.stdout_text().find("client lagged") != std::string::npos ||
                                        listed(server)[0]["buffered_bytes"].get<std::uint64_t>() > (8u << 20); },
                           60s));
    EXPECT_EQ(listed(server)[0]["status"], "running");
    auto again = open_client(server);
    ASSERT_TRUE(again->send_json(attach_msg(id, 0)));
    RawStream s;
    ASSERT_TRUE(s.until_attached(*again));
    EXPECT_EQ(s.attached["status"], "running");
    ASSERT_TRUE(s.until(*again, [](const RawStream& r) { return r.bytes.size() > 100000; }));
    ASSERT_TRUE(again->send_json({{"type", "kill"}, {"session_id", id}}));
    EXPECT_TRUE(s.until_exit(*again));
}

TEST(WsStreaming, KeystrokesAndResizeReachTheProgram) {
    ServerProcess server(sh_server());
    auto a = create(server, {{"type", "create"}, {"cols", 100}, {"rows", 40}});
    ASSERT_TRUE(a.client->send_binary("stty size\n"));
    EXPECT_TRUE(a.stream.until_bytes(*a.client, "40 100"));
    ASSERT_TRUE(a.client->send_json({{"type", "resize"}, {"cols", 120}, {"rows", 50}}));
    ASSERT_TRUE(a.client->send_binary("stty size\n"));
    EXPECT_TRUE(a.stream.until_bytes(*a.client, "50 120"));

    // A second client that gives only one side keeps the session's size.
    auto b = open_client(server);
    ASSERT_TRUE(b->send_json({{"type", "attach"}, {"session_id", a.id()}, {"cols", 90}}));
    RawStream bs;
    ASSERT_TRUE(bs.until_attached(*b));
    EXPECT_EQ(bs.attached["cols"], 120);
    EXPECT_EQ(bs.attached["rows"], 50);
    // Both sides resize; input from either reaches the same program.
    ASSERT_TRUE(b->send_json({{"type", "attach"}, {"session_id", a.id()}, {"cols", 0}, {"rows", 5000}}));
    ASSERT_TRUE(bs.until_attached(*b));
    EXPECT_EQ(bs.attached["cols"], 1);
    EXPECT_EQ(bs.attached["rows"], 1000);
    ASSERT_TRUE(b->send_json({{"type", "resize"}, {"cols", 70}, {"rows", 20}}));
    ASSERT_TRUE(b->send_binary("stty size; echo from-$((1+1))\n"));
    EXPECT_TRUE(bs.until_bytes(*b, "20 70\r\nfrom-2"));
    EXPECT_TRUE(a.stream.until_bytes(*a.client, "20 70\r\nfrom-2"));
}

// Echoes, which a session may send to a client's socket straight from its
// reader, and the output its forwarders queue, mixed: a program prints in the
// background while cat echoes a stream of keystrokes, to a client that reads
// through a small buffer and to one that reads as fast as it can. Both get
// exactly what the program wrote, which a late client gets from the ring.
TEST(WsStreaming, EchoesAndQueuedOutputReachEveryClientInTheProgramsOrder) {
    ServerProcess server(sh_server());
    const std::string script =
        "stty raw -echo; i=0; while [ $i -lt 4000 ]; do printf 'line %d.' $i; i=$((i+1)); done & exec cat";
    auto slow = create(server, create_msg(sh(script)), 4096);
    auto fast = open_client(server);
    ASSERT_TRUE(fast->send_json(attach_msg(slow.id(), 0)));
    RawStream fs;
    ASSERT_TRUE(fs.until_attached(*fast));

    const std::string keys = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(slow.client->send_binary(std::string(1, keys[i % keys.size()])));
        if (i % 7 == 0) {
            ASSERT_TRUE(fast->send_binary("!"));
        }
        // Reads whatever has come, so both clients keep up.
        slow.stream.step(*slow.client, 1ms);
        fs.step(*fast, 1ms);
        if (i % 500 == 0) fence(*slow.client, slow.stream, i);
    }
    ASSERT_TRUE(slow.client->send_binary("<end>"));
    auto finished = [](const RawStream& s) {
        return s.bytes.find("line 3999.") != std::string::npos && s.bytes.find("<end>") != std::string::npos;
    };
    ASSERT_TRUE(slow.stream.until(*slow.client, finished));
    ASSERT_TRUE(fs.until(*fast, finished));

    auto late = open_client(server);
    ASSERT_TRUE(late->send_json(attach_msg(slow.id(), 0)));
    RawStream ls;
    ASSERT_TRUE(ls.until_attached(*late));
    const auto total = ls.attached["seq"].get<std::uint64_t>();
    ASSERT_EQ(ls.attached["truncated"], false);
    ASSERT_TRUE(ls.until(*late, [total](const RawStream& s) { return s.pos >= total; }));
    ASSERT_TRUE(slow.stream.until(*slow.client, [total](const RawStream& s) { return s.pos >= total; }));
    ASSERT_TRUE(fs.until(*fast, [total](const RawStream& s) { return s.pos >= total; }));

    EXPECT_TRUE(slow.stream.resyncs.empty() && fs.resyncs.empty());
    EXPECT_EQ(ls.bytes.size(), total);
    EXPECT_TRUE(slow.stream.bytes == ls.bytes) << "the slow client's stream differs from the program's output";
    EXPECT_TRUE(fs.bytes == ls.bytes) << "the fast client's stream differs from the program's output";
}

// The output as one attachment after another of a client gives it, laid out
// by position: a byte seen twice must be the same byte, and none may be
// skipped.
struct ByPosition {
    std::string out;
    std::uint64_t wrong = 0;  // a byte seen again that differs, or one past a gap
    void take(std::uint64_t pos, std::string_view data) {
        for (std::size_t i = 0; i < data.size(); ++i) {
            const std::uint64_t p = pos + i;
            if (p < out.size())
                wrong += out[p] != data[i];
            else if (p == out.size())
                out += data[i];
            else
                ++wrong;
        }
    }
};

// Echoes go out from the session's reader to every attachment that can take
// them at once, and its forwarder is then not woken for them: a client that
// attaches again, detaches and comes back, or connects anew while keys are
// typed must still be sent each echo, the last one too, with nothing after
// it to wake anybody.
TEST(WsStreaming, EchoesReachClientsThatComeAndGoWhileKeysAreTyped) {
    ServerProcess server(sh_server());
    auto typist = create(server, create_msg(sh("stty raw -echo; exec cat")));
    ByPosition typed;
    typist.stream.on_bytes = [&typed](std::uint64_t pos, std::string_view d) { typed.take(pos, d); };
    struct Watcher {
        enum class Way { Reattach, DetachAndBack, NewConnection } way;
        int every;  // keys between two comings and goings
        std::unique_ptr<WsClient> client;
        RawStream stream;
        ByPosition seen;
    };
    std::vector<Watcher> watchers;
    for (auto [way, every] : {std::pair{Watcher::Way::Reattach, 7}, std::pair{Watcher::Way::Reattach, 23},
                              std::pair{Watcher::Way::DetachAndBack, 11}, std::pair{Watcher::Way::NewConnection, 17}})
        watchers.push_back({way, every, nullptr, {}, {}});
    const auto follow = [](Watcher& w) {
        w.stream.on_bytes = [&w](std::uint64_t pos, std::string_view d) { w.seen.take(pos, d); };
    };
    for (Watcher& w : watchers) {
        w.client = open_client(server);
        follow(w);
        ASSERT_TRUE(w.client->send_json(attach_msg(typist.id(), 0)));
        ASSERT_TRUE(w.stream.until_attached(*w.client));
    }

    const std::string keys = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(typist.client->send_binary(std::string(1, keys[i % keys.size()])));
        for (Watcher& w : watchers) {
            if (i % w.every == w.every - 1) {
                // Each comes back from where it got to, so its bytes go on.
                const Json back = attach_msg(typist.id(), w.seen.out.size());
                switch (w.way) {
                    case Watcher::Way::Reattach: ASSERT_TRUE(w.client->send_json(back)); break;
                    case Watcher::Way::DetachAndBack:
                        ASSERT_TRUE(w.client->send_text(R"({"type":"detach"})"));
                        ASSERT_TRUE(w.client->send_json(back));
                        break;
                    case Watcher::Way::NewConnection:
                        w.client = open_client(server);
                        w.stream = RawStream{};
                        follow(w);
                        ASSERT_TRUE(w.client->send_json(back));
                        break;
                }
            }
            w.stream.step(*w.client, 1ms);
        }
        typist.stream.step(*typist.client, 1ms);
    }
    ASSERT_TRUE(typist.client->send_binary("<end>"));
    const auto ended = [](const ByPosition& b) { return b.out.find("<end>") != std::string::npos; };
    ASSERT_TRUE(typist.stream.until(*typist.client, [&](const RawStream&) { return ended(typed); }));
    for (Watcher& w : watchers)
        ASSERT_TRUE(w.stream.until(*w.client, [&](const RawStream&) { return ended(w.seen); }))
            << "a watcher coming and going every " << w.every << " keys was never sent the last echo";

    auto late = open_client(server);
    ASSERT_TRUE(late->send_json(attach_msg(typist.id(), 0)));
    RawStream ls;
    ASSERT_TRUE(ls.until_attached(*late));
    const auto total = ls.attached["seq"].get<std::uint64_t>();
    ASSERT_TRUE(ls.until(*late, [total](const RawStream& s) { return s.pos >= total; }));
    EXPECT_EQ(typed.wrong, 0u);
    EXPECT_EQ(typed.out, ls.bytes);
    for (const Watcher& w : watchers) {
        EXPECT_EQ(w.seen.wrong, 0u) << "every " << w.every;
        EXPECT_EQ(w.seen.out, ls.bytes) << "every " << w.every;
        EXPECT_TRUE(w.stream.resyncs.empty()) << "every " << w.every;
    }
}

TEST(WsStreaming, ABigPasteArrivesWholeAndInOrder) {
    ServerProcess server(sh_server());
    auto a = create(server, create_msg(sh("stty raw -echo; echo ready; exec cat")));
    ASSERT_TRUE(a.stream.until_bytes(*a.client, "ready"));
    const std::size_t prefix = a.stream.bytes.size();
    std::string paste;
    for (int i = 0; paste.size() < (3u << 20); ++i) paste += "paste " + std::to_string(i) + ";";
    ASSERT_TRUE(a.client->send_binary(paste));
    ASSERT_TRUE(a.client->send_binary("<end>"));
    ASSERT_TRUE(a.stream.until_bytes(*a.client, "<end>"));
    EXPECT_TRUE(a.stream.bytes.substr(prefix) == paste + "<end>");
}

TEST(WsStreaming, InputBeforeAnyAttachIsDropped) {
    ServerProcess server(sh_server());
    auto c = open_client(server);
    ASSERT_TRUE(c->send_binary("echo LEAK_$((6*7))\n"));
    ASSERT_TRUE(c->send_json({{"type", "create"}, {"cols", 80}, {"rows", 24}}));
    RawStream s;
    ASSERT_TRUE(s.until_attached(*c));
    ASSERT_TRUE(c->send_binary("echo FENCE_$((2*3))\n"));
    ASSERT_TRUE(s.until_bytes(*c, "FENCE_6"));
    EXPECT_EQ(s.bytes.find("LEAK_42"), std::string::npos) << s.bytes;
}

TEST(WsStreaming, BadAndUnknownIdsLeaveTheAttachmentStreaming) {
    ServerProcess server(sh_server());
    auto a = create(server, create_msg({"cat"}));
    const std::string unknown = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
    struct Case {
        std::string id;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {"not-a-uuid", "bad_session_id", "not-a-uuid"},
        {"", "bad_session_id", ""},
        {unknown, "unknown_session", "6f9619ff-8b86-4011-b42d-00c04fc964ff"},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(a.client->send_json(attach_msg(k.id)));
        ASSERT_TRUE(a.stream.until_text(*a.client, "error"));
        EXPECT_EQ(a.stream.texts.back().dump(),
                  Json({{"type", "error"}, {"code", k.code}, {"message", k.message}}).dump());
    }
    // Kills of nothing are not answered at all.
    ASSERT_TRUE(a.client->send_json({{"type", "kill"}, {"session_id", "nope"}}));
    ASSERT_TRUE(a.client->send_json({{"type", "kill"}, {"session_id", unknown}}));
    std::size_t texts = a.stream.texts.size();
    fence(*a.client, a.stream);
    EXPECT_EQ(a.stream.texts.size(), texts + 1);
    ASSERT_TRUE(a.client->send_binary("still streaming\n"));
    EXPECT_TRUE(a.stream.until_bytes(*a.client, "still streaming"));
    EXPECT_EQ(a.stream.attached["session_id"], a.id());
}

TEST(WsStreaming, KillEndsTheSessionForEveryAttachedClient) {
    ServerProcess server(sh_server());
    auto a = create(server, create_msg({"cat"}));
    auto b = open_client(server);
    ASSERT_TRUE(b->send_json(attach_msg(a.id())));
    RawStream bs;
    ASSERT_TRUE(bs.until_attached(*b));
    // Killed from a third connection, attached to nothing.
    auto killer = open_client(server);
    ASSERT_TRUE(killer->send_json({{"type", "kill"}, {"session_id", a.id()}}));
    ASSERT_TRUE(a.stream.until_exit(*a.client));
    EXPECT_EQ(a.stream.exit->dump(), R"({"type":"exit","code":1,"signal":null})");
    ASSERT_TRUE(bs.until_exit(*b));
    EXPECT_TRUE(a.stream.texts.empty() && bs.texts.empty());
    EXPECT_EQ(listed(server), Json::array());
    // The connection stays usable; the session is gone from the registry.
    ASSERT_TRUE(a.client->send_json(attach_msg(a.id())));
    ASSERT_TRUE(a.stream.until_text(*a.client, "error"));
    EXPECT_EQ(a.stream.texts.back()["code"], "unknown_session");
}

TEST(WsStreaming, TheExitComesAfterTheProgramsLastWords) {
    ServerProcess server(sh_server());
    const std::string big = numbered_lines(8000);
    for (int round = 0; round < 4; ++round) {
        std::string script = round % 2 ? numbered_lines_script(8000) + "; printf 'last words'; exit 7"
                                       : "printf 'last words'; exit 7";
        auto a = create(server, create_msg(sh(script)));
        ASSERT_TRUE(a.stream.until_exit(*a.client));
        EXPECT_EQ(a.stream.exit->dump(), R"({"type":"exit","code":7,"signal":null})");
        EXPECT_EQ(a.stream.bytes, (round % 2 ? big : std::string()) + "last words");
    }
}

TEST(WsStreaming, AnotherAttachStopsThePreviousStreamFirst) {
    ServerProcess server(sh_server());
    auto a = create(server, create_msg({"yes", "AAAAAAAA"}));
    auto b = create(server, create_msg({"yes", "BBBBBBBB"}));
    ASSERT_TRUE(a.stream.until_bytes(*a.client, "AAAAAAAA\r\n"));
    ASSERT_TRUE(a.client->send_json(attach_msg(b.id(), 0)));
    ASSERT_TRUE(a.stream.until_attached(*a.client));
    EXPECT_EQ(a.stream.session_id(), b.id());
    std::string after;
    a.stream.on_bytes = [&after](std::uint64_t, std::string_view d) { after += d; };
    ASSERT_TRUE(a.stream.until(*a.client, [&](const RawStream&) { return after.size() > 200000; }));
    EXPECT_EQ(after.find('A'), std::string::npos);
    // And detach stops it without a reply.
    ASSERT_TRUE(a.client->send_text(R"({"type":"detach"})"));
    fence(*a.client, a.stream);
    after.clear();
    fence(*a.client, a.stream, 78);
    EXPECT_TRUE(after.empty());
    for (auto* c : {&a, &b}) ASSERT_TRUE(c->client->send_json({{"type", "kill"}, {"session_id", c->id()}}));
}

}  // namespace
}  // namespace vk::test
