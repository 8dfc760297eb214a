#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "grid_client.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

// An 80x24 session `plain` creates and `scrolling`, which asks for scrolls,
// watches too.
bool create_watched(GridClient& plain, GridClient& scrolling, const std::string& script) {
    if (!plain.create(sh(script), 80, 24)) return false;
    Json attach = attach_grid(plain.view.session_id());
    attach["grid_scroll"] = true;
    return scrolling.send(attach) && scrolling.view.until_attached(*scrolling.ws);
}

TEST(GridStress, StalledReaderGetsAFreshFullFrameAndNeverResync) {
    ServerProcess::Options o = grid_server("lazy");
    o.env["VELKARO_LOG"] = "info,server::ws=debug";
    ServerProcess server(o);
    GridClient stalled(server, {}, 4096);
    // Lines nearly as wide as the screen, so that every frame of the scrolling
    // screen is some 10 KB.
    const std::string pad(180, 'x');
    ASSERT_TRUE(stalled.create(sh("i=0; while :; do echo \"noise $i " + pad + "\"; i=$((i+1)); done"), 200, 50));
    const std::uint64_t first = stalled.view.frames.at(0).seq;
    // Another client keeps reading while the stalled one reads nothing, until
    // more frames were made than its queue (256), its broadcast slots (256)
    // and the socket buffers between (4 MiB, some 400 frames) hold together.
    // Every frame is dear under the sanitizers: their build waits for a
    // smaller margin over that, scripts/fuzz.sh runs the full count in a
    // plain build.
    GridClient reader(server);
    ASSERT_TRUE(reader.attach(stalled.view.session_id()));
    ASSERT_TRUE(reader.view.until(
        *reader.ws, [first](const GridView& v) { return v.model.last_seq > first + VK_GRID_STRESS_FRAMES; }, 300s));

    const auto full_after_first = [](const GridView& v) {
        for (std::size_t i = 1; i < v.frames.size(); ++i)
            if (v.frames[i].kind == FrameKind::Full) return true;
        return false;
    };
    ASSERT_TRUE(stalled.view.until(*stalled.ws, full_after_first, 300s));
    ASSERT_TRUE(stalled.send({{"type", "kill"}, {"session_id", stalled.view.session_id()}}));
    ASSERT_TRUE(stalled.view.until_exit(*stalled.ws));

    std::size_t fulls = 0;
    for (std::size_t i = 1; i < stalled.view.frames.size(); ++i)
        fulls += stalled.view.frames[i].kind == FrameKind::Full;
    // One full frame each time a client fell behind, never more.
    const std::size_t lags = count(server.stdout_text(), "grid client lagged; resending snapshot");
    EXPECT_GE(lags, 1u);
    EXPECT_LE(fulls, lags);
    for (const Json& t : stalled.view.texts) {
        EXPECT_NE(t.value("type", ""), "resync") << t.dump();
        EXPECT_NE(t.value("type", ""), "error") << t.dump();
    }
}

// Frames applied one after another give the same screen as a fresh full
// frame of the same moment, through vim drawing, editing and quitting.
TEST(GridStress, FramesOfAFullScreenProgramAddUpToItsScreen) {
    for (const char* mode : {"lazy", "eager"}) {
        SCOPED_TRACE(mode);
        ServerProcess server(grid_server(mode));
        TempDir dir;
        std::string text;
        for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + (i % 4 ? "\n" : "\tend\n");
        write_text(dir / "file.txt", text);
        GridClient c(server);
        ASSERT_TRUE(c.ws->send_json({{"type", "create"}, {"cols", 80}, {"rows", 24}, {"cwd", dir.path()},
                                     {"mode", "grid"},
                                     {"cmd", sh("LC_ALL=C.UTF-8 vim -u NONE -N -i NONE -n file.txt; "
                                                "echo back in the shell; exec cat")}}));
        ASSERT_TRUE(c.view.until_attached(*c.ws));

        const auto same_as_fresh_attach = [&](const std::string& step) {
            GridClient fresh(server);
            ASSERT_TRUE(fresh.attach(c.view.session_id()));
            // Either may still be taking the last frames in. Frames of output
            // that keeps coming are gathered, so neither need pass through
            // the screen the other was shown: both read on until they agree.
            const auto agree = [&](const GridView&) {
                return c.view.model.screen == fresh.view.model.screen &&
                       c.view.model.trailer == fresh.view.model.trailer;
            };
            bool agreed = false;
            for (auto end = std::chrono::steady_clock::now() + 30s;
                 !agreed && std::chrono::steady_clock::now() < end;)
                agreed = c.view.until(*c.ws, agree, 50ms) || fresh.view.until(*fresh.ws, agree, 50ms);
            EXPECT_TRUE(agreed) << step << "\n" << c.view.screen() << "----\n" << fresh.view.screen();
        };

        ASSERT_TRUE(c.view.until_screen(*c.ws, "line 20")) << c.view.screen();
        ASSERT_TRUE(c.type(":set number ruler\r"));
        ASSERT_TRUE(c.view.until_screen(*c.ws, "  1 line 1\n")) << c.view.screen();
        same_as_fresh_attach("numbers");
        ASSERT_TRUE(c.type("jjddjxGkk"));
        ASSERT_TRUE(c.type("Oinserted \xe6\x97\xa5\xe6\x9c\xac e\xcc\x81\x1b"));
        ASSERT_TRUE(c.view.until_screen(*c.ws, "inserted")) << c.view.screen();
        ASSERT_TRUE(c.type(":set list\r"));
        ASSERT_TRUE(c.view.until_screen(*c.ws, "^I")) << c.view.screen();
        same_as_fresh_attach("list");
        ASSERT_TRUE(c.send({{"type", "resize"}, {"cols", 70}, {"rows", 20}}));
        c.view.model.resize(70, 20);
        ASSERT_TRUE(c.type("gg\x06"));
        same_as_fresh_attach("resized");
        ASSERT_TRUE(c.type(":q!\r"));
        ASSERT_TRUE(c.view.until_screen(*c.ws, "back in the shell")) << c.view.screen();
        same_as_fresh_attach("back in the shell");
        // The primary screen came back from the alternate one.
        EXPECT_EQ(c.view.frames.back().flags & 2, 0);
    }
}

// Two clients watch a program that logs line by line beneath a header, one
// line per line of input, so that every frame shows one line more: the
// client that asked for scrolls when it attached is sent scrolled-rows
// frames, the other only the kinds every reader knows, and both show what a
// fresh attach shows.
TEST(GridStress, OnlyAClientThatAskedForScrollsIsSentThem) {
    ServerProcess server(grid_server("lazy"));
    GridClient plain(server);
    GridClient scrolling(server);
    ASSERT_TRUE(create_watched(plain, scrolling,
                               "stty -echo; printf 'header\\033[2;24r\\033[24;1H'; i=0; "
                               "while read go; do echo \"log line $i\"; i=$((i+1)); done"));
    // A key typed before the program turned echo off would be echoed above
    // the header and move it down a row.
    for (GridClient* c : {&plain, &scrolling}) ASSERT_TRUE(c->view.until_screen(*c->ws, "header")) << c->view.screen();
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(plain.type("\n"));
        const std::string line = "log line " + std::to_string(i) + "\n";
        for (GridClient* c : {&plain, &scrolling}) ASSERT_TRUE(c->view.until_screen(*c->ws, line)) << c->view.screen();
    }

    GridClient fresh(server);
    ASSERT_TRUE(fresh.attach(plain.view.session_id()));
    const auto kinds = [](const GridView& v, FrameKind kind) {
        std::size_t n = 0;
        for (const Frame& f : v.frames) n += f.kind == kind;
        return n;
    };
    EXPECT_EQ(kinds(plain.view, FrameKind::ScrolledRows), 0u);
    EXPECT_GT(kinds(scrolling.view, FrameKind::ScrolledRows), 0u);
    for (GridClient* c : {&plain, &scrolling}) {
        EXPECT_EQ(c->view.model.screen, fresh.view.model.screen) << c->view.screen() << "----\n" << fresh.view.screen();
        EXPECT_EQ(c->view.screen().rfind("header\nlog line 18\n", 0), 0u) << c->view.screen();
    }
}

// Keystrokes echoed while other output keeps coming: each echo may go out
// from the session's reader or through the queue, and every watcher, with
// scrolls or without, still sees each frame once, in order, and ends with
// the screen a fresh attach is given.
TEST(GridStress, EchoesAndQueuedFramesReachEveryWatcherInOrder) {
    ServerProcess server(grid_server("lazy"));
    GridClient typist(server);
    GridClient scrolling(server);
    ASSERT_TRUE(create_watched(typist, scrolling,
                               "stty raw -echo; { i=0; while [ $i -lt 3000 ]; do printf 'line %d.' $i; "
                               "i=$((i+1)); done; printf '<done>'; } & exec cat"));

    // The screen is complete once each watcher was shown the end of the
    // program's own output and the last key of each sender: keys from one
    // connection reach the program in the order typed, but nothing orders
    // them against another connection's or the program's output, so each
    // ends with its own mark. A mark is noted in whichever frame shows it
    // (later output may scroll it away); an echo may wrap at the screen's
    // edge, across two rows.
    const std::array<std::string, 3> marks{"<done>", "<end>", "<END>"};
    std::array<std::array<bool, 3>, 2> seen{};
    const auto watch = [&](int k) {
        return [&, k](const GridView& v) {
            std::string text = v.screen();
            std::erase(text, '\n');
            bool all = true;
            for (std::size_t m = 0; m < marks.size(); ++m) {
                seen[k][m] = seen[k][m] || text.find(marks[m]) != std::string::npos;
                all = all && seen[k][m];
            }
            return all;
        };
    };
    GridClient* const watchers[] = {&typist, &scrolling};

    const std::string keys = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 1500; ++i) {
        GridClient& sender = i % 5 == 0 ? scrolling : typist;
        ASSERT_TRUE(sender.type(std::string(1, keys[i % keys.size()])));
        // Reads whatever has come, so both clients keep up.
        for (int k = 0; k < 2; ++k) {
            const auto noted = watch(k);
            watchers[k]->view.until(
                *watchers[k]->ws,
                [&](const GridView& v) {
                    noted(v);
                    return false;
                },
                1ms);
        }
    }
    ASSERT_TRUE(typist.type("<end>"));
    ASSERT_TRUE(scrolling.type("<END>"));
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(watchers[k]->view.until(*watchers[k]->ws, watch(k))) << watchers[k]->view.screen();
        ASSERT_TRUE(watchers[k]->fence());
    }

    GridClient fresh(server);
    ASSERT_TRUE(fresh.attach(typist.view.session_id()));
    for (GridClient* c : {&typist, &scrolling}) {
        for (std::size_t i = 1; i < c->view.frames.size(); ++i)
            ASSERT_GT(c->view.frames[i].seq, c->view.frames[i - 1].seq) << "frame " << i;
        EXPECT_EQ(c->view.model.screen, fresh.view.model.screen) << c->view.screen() << "----\n" << fresh.view.screen();
        for (const Json& t : c->view.texts) EXPECT_NE(t.value("type", ""), "error") << t.dump();
    }
}

}  // namespace
}  // namespace vk::test
