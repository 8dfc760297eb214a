#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/server_process.h"
#include "support/ws_client.h"

namespace vk::test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A client on /ws with the server's token, past its `welcome`.
inline std::unique_ptr<WsClient> open_client(const ServerProcess& server, Headers headers = {}, int receive_buffer = 0) {
    WsClient::Options o;
    o.target = ws_target(server.token());
    o.headers = std::move(headers);
    o.receive_buffer = receive_buffer;
    auto c = std::make_unique<WsClient>(server.port(), o);
    EXPECT_TRUE(c->open()) << c->refusal_status() << " " << c->refusal_body();
    Json welcome = c->next_json();
    EXPECT_EQ(welcome.value("type", ""), "welcome") << welcome.dump();
    return c;
}

inline Json create_msg(const std::vector<std::string>& cmd, int cols = 80, int rows = 24) {
    Json m = {{"type", "create"}, {"cols", cols}, {"rows", rows}};
    if (!cmd.empty()) m["cmd"] = cmd;
    return m;
}

inline Json attach_msg(const std::string& id, std::optional<std::uint64_t> since = std::nullopt) {
    Json m = {{"type", "attach"}, {"session_id", id}};
    if (since) m["since_seq"] = *since;
    return m;
}

inline std::vector<std::string> sh(const std::string& script) { return {"/bin/sh", "-c", script}; }

// The raw stream of one attachment as a client follows it: every byte with
// its position, `resync` moving the position, and the end.
struct RawStream {
    Json attached;
    std::uint64_t pos = 0;     // position of the next byte
    std::string bytes;         // everything received, replay included
    std::vector<Json> resyncs;
    std::vector<Json> texts;   // other text messages, errors included
    std::optional<Json> exit;
    // Called for each binary message with the position of its first byte.
    std::function<void(std::uint64_t, std::string_view)> on_bytes;

    // Reads one message; false when none came within the deadline.
    bool step(WsClient& c, std::chrono::milliseconds deadline = 30s) {
        auto m = c.next(deadline);
        if (!m) return false;
        if (m->binary) {
            if (on_bytes) on_bytes(pos, m->data);
            bytes += m->data;
            pos += m->data.size();
            return true;
        }
        Json j = Json::parse(m->data, nullptr, false);
        std::string type = j.is_object() ? j.value("type", "") : "";
        if (type == "attached") {
            attached = j;
            pos = j["seq"].get<std::uint64_t>() - j["replay_bytes"].get<std::uint64_t>();
        } else if (type == "resync") {
            resyncs.push_back(j);
            pos = j["from_seq"].get<std::uint64_t>();
        } else if (type == "exit") {
            exit = j;
        } else {
            texts.push_back(j);
        }
        return true;
    }

    // Reads until the predicate holds; false at the deadline.
    bool until(WsClient& c, const std::function<bool(const RawStream&)>& done, std::chrono::milliseconds deadline = 60s) {
        auto end = std::chrono::steady_clock::now() + deadline;
        while (!done(*this)) {
            if (std::chrono::steady_clock::now() >= end) return false;
            if (!step(c, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())))
                return done(*this);
        }
        return true;
    }

    bool until_exit(WsClient& c, std::chrono::milliseconds deadline = 60s) {
        return until(c, [](const RawStream& s) { return s.exit.has_value(); }, deadline);
    }
    bool until_bytes(WsClient& c, std::string_view needle, std::chrono::milliseconds deadline = 60s) {
        return until(c, [needle](const RawStream& s) { return s.bytes.find(needle) != std::string::npos; }, deadline);
    }
    bool until_attached(WsClient& c, std::chrono::milliseconds deadline = 60s) {
        attached = nullptr;
        return until(c, [](const RawStream& s) { return !s.attached.is_null(); }, deadline);
    }
    // Until a new text message of that type.
    bool until_text(WsClient& c, const std::string& type, std::chrono::milliseconds deadline = 60s) {
        std::size_t before = texts.size();
        auto seen = [&type, before](const RawStream& s) {
            for (std::size_t i = before; i < s.texts.size(); ++i)
                if (s.texts[i].value("type", "") == type) return true;
            return false;
        };
        return until(c, seen, deadline);
    }
    std::string session_id() const { return attached.value("session_id", ""); }
};

// "line 0\r\nline 1\r\n…" as the terminal turns the script's output into.
inline std::string numbered_lines(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += "line " + std::to_string(i) + "\r\n";
    return out;
}
inline std::string numbered_lines_script(int count) {
    return "i=0; while [ $i -lt " + std::to_string(count) + " ]; do echo \"line $i\"; i=$((i+1)); done";
}

}  // namespace vk::test
