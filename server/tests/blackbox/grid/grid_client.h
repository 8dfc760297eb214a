/*
 * Gives the grid tests a client that keeps the screen a real one would show. Messages flow from
 * the WsClient through GridView::step, which decodes binary ones, applies them to the model and
 * records them, and sorts JSON ones by type. Nothing is read in the background: data moves only
 * while a step or one of the until functions runs, so a test that stops calling them is a stalled
 * reader. A GridClient reads `welcome` when built, then needs create() or attach() before its
 * session id or screen mean anything.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame_reader.h"
#include "support/server_process.h"
#include "support/ws_client.h"

namespace vk::test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using grid::test::Frame;
using grid::test::Model;
using wire::FrameKind;

inline ServerProcess::Options grid_server(const std::string& mode, std::vector<std::string> extra = {}) {
    ServerProcess::Options o;
    o.args = {"--shell", "/bin/sh", "--grid-mode", mode};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    return o;
}

// Leaves `welcome` unread, so a raw user of the connection must take it first. A refused
// connection is reported as a test failure, but the client is returned all the same.
inline std::unique_ptr<WsClient> connect(const ServerProcess& server, Headers headers = {}, int receive_buffer = 0) {
    WsClient::Options o;
    o.target = ws_target(server.token());
    o.headers = std::move(headers);
    o.receive_buffer = receive_buffer;
    auto c = std::make_unique<WsClient>(server.port(), o);
    EXPECT_TRUE(c->open()) << c->refusal_status() << " " << c->refusal_body();
    return c;
}

inline Json create_grid(const std::vector<std::string>& cmd, int cols = 80, int rows = 24) {
    return {{"type", "create"}, {"cols", cols}, {"rows", rows}, {"cmd", cmd}, {"mode", "grid"}};
}

inline Json attach_grid(const std::string& id) { return {{"type", "attach"}, {"session_id", id}, {"mode", "grid"}}; }

// The script is a single argument to -c, so its quoting is seen by this shell alone.
inline std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// What one grid attachment receives, applied to a model screen as a client
// applies it. Every frame is decoded and checked on the way.
struct GridView {
    Json welcome;
    // Null until the message arrives, and again while until_attached waits for the next one.
    Json attached;
    // step() sets its row count from `attached`; after a resize the test must call resize() on it.
    Model model;
    std::vector<Frame> frames;        // every binary message, decoded
    std::vector<std::size_t> sizes;   // their byte lengths
    std::vector<Json> texts;          // text messages other than attached and exit
    std::optional<Json> exit;

    // Takes in one message. False means that none came in time or that a frame was bad, which also
    // fails the test.
    bool step(WsClient& c, std::chrono::milliseconds deadline = 30s) {
        auto m = c.next(deadline);
        if (!m) return false;
        if (m->binary) {
            try {
                Frame f = grid::test::decode(m->data);
                // Applied before it is recorded, so a frame that throws enters neither list and
                // `frames` and `sizes` keep matching indexes.
                model.apply(f);
                frames.push_back(std::move(f));
                sizes.push_back(m->data.size());
            } catch (const std::exception& e) {
                ADD_FAILURE() << "bad frame: " << e.what();
                return false;
            }
            return true;
        }
        // Parsing without exceptions: text that is not JSON gets an empty type and ends up in
        // `texts`.
        Json j = Json::parse(m->data, nullptr, false);
        const std::string type = j.is_object() ? j.value("type", "") : "";
        if (type == "welcome") {
            welcome = j;
        } else if (type == "attached") {
            attached = j;
            model.rows = j["rows"].get<std::size_t>();
        } else if (type == "exit") {
            exit = j;
        } else {
            texts.push_back(j);
        }
        return true;
    }

    // Tests the condition before reading, so one that already holds takes nothing from the socket,
    // and reading stops at the message that fulfils it. The deadline covers the whole wait: after
    // 20 of 60 seconds, the next step gets 40.
    bool until(WsClient& c, const std::function<bool(const GridView&)>& done, std::chrono::milliseconds deadline = 60s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done(*this)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Asked once more, since the condition may depend on something other than this view,
            // such as another client's screen.
            if (left <= 0ms || !step(c, left)) return done(*this);
        }
        return true;
    }
    bool until_attached(WsClient& c) {
        // Forgets the previous attachment, which would otherwise end the wait at once. The message
        // and a new frame are both required, in whichever order they come.
        attached = nullptr;
        const std::size_t before = frames.size();
        return until(c, [before](const GridView& v) { return !v.attached.is_null() && v.frames.size() > before; });
    }
    bool until_screen(WsClient& c, const std::string& needle, std::chrono::milliseconds deadline = 60s) {
        return until(c, [&needle](const GridView& v) { return v.screen().find(needle) != std::string::npos; },
                     deadline);
    }
    // Until a text message of that type arrives after the ones already seen.
    std::optional<Json> until_text(WsClient& c, const std::string& type, std::chrono::milliseconds deadline = 60s) {
        const std::size_t before = texts.size();
        std::optional<Json> found;
        // The result is not needed: `found` is set exactly when the condition was met.
        until(c,
              [&](const GridView& v) {
                  for (std::size_t i = before; i < v.texts.size(); ++i)
                      if (v.texts[i].value("type", "") == type) {
                          found = v.texts[i];
                          return true;
                      }
                  return false;
              },
              deadline);
        return found;
    }
    // `count` is the total since the view began, not a number of further frames.
    bool until_frames(WsClient& c, std::size_t count) {
        return until(c, [count](const GridView& v) { return v.frames.size() >= count; });
    }
    bool until_exit(WsClient& c) {
        return until(c, [](const GridView& v) { return v.exit.has_value(); });
    }

    // The model's screen, one line per row, trailing blanks removed.
    std::string screen() const {
        std::string out;
        for (const auto& line : model.screen) {
            std::string t = line.text;
            while (!t.empty() && t.back() == ' ') t.pop_back();
            out += t + "\n";
        }
        return out;
    }
    // Call it after attaching: value() throws on a null Json.
    std::string session_id() const { return attached.value("session_id", ""); }
};

// A client past its `welcome` that created a session in grid mode.
struct GridClient {
    std::unique_ptr<WsClient> ws;
    GridView view;

    // EXPECT is used because ASSERT macros cannot return from a constructor; a failed start shows
    // up again in the calls that follow.
    GridClient(const ServerProcess& server, Headers headers = {}, int receive_buffer = 0)
        : ws(connect(server, std::move(headers), receive_buffer)) {
        EXPECT_TRUE(view.step(*ws));
        EXPECT_EQ(view.welcome.value("type", ""), "welcome");
    }
    bool create(const std::vector<std::string>& cmd, int cols = 80, int rows = 24) {
        return ws->send_json(create_grid(cmd, cols, rows)) && view.until_attached(*ws);
    }
    bool attach(const std::string& id) { return ws->send_json(attach_grid(id)) && view.until_attached(*ws); }
    // Binary messages are keyboard input for the program, while send() carries JSON requests to
    // the server.
    bool type(const std::string& bytes) { return ws->send_binary(bytes); }
    bool send(const Json& j) { return ws->send_json(j); }
    // A ping answered: everything queued before it has arrived.
    bool fence() {
        return ws->send_json({{"type", "ping"}, {"ts", 1}}) && view.until_text(*ws, "pong").has_value();
    }
};

// A grid client of a new 120x40 session running `cmd` in the folder `cwd`,
// under the account when one is named; attached when it comes back.
inline std::unique_ptr<GridClient> create_in(const ServerProcess& server, const std::vector<std::string>& cmd,
                                             const std::string& cwd,
                                             const std::optional<std::string>& account = std::nullopt) {
    Json asked = create_grid(cmd, 120, 40);
    asked["cwd"] = cwd;
    // The key is left out altogether when no account is named.
    if (account) asked["account_id"] = *account;
    auto client = std::make_unique<GridClient>(server);
    // Sends its own request because create() has no way to add the folder or the account. A
    // failure is recorded, yet the client still comes back, so callers get a non-null pointer.
    EXPECT_TRUE(client->send(asked) && client->view.until_attached(*client->ws));
    return client;
}

}  // namespace vk::test
