#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vk::test {

// A model API on 127.0.0.1 for the real agent programs: the Anthropic
// Messages API (Claude Code), the OpenAI Responses API (Codex CLI) and the
// Gemini API's generateContent and streamGenerateContent (Gemini CLI), each
// answering with a fixed text, or with one tool call when the user asked for
// it. Each connection has a thread of its own and is closed after one reply;
// whatever a client sends is bounded in size and in idle time.
class FakeModelApi {
public:
    struct Options {
        std::string reply_text = "FAKE-REPLY";  // the text answer of both APIs
        // A streamed request that offers the tool and whose latest user text
        // holds this, with no tool result after that text, is answered with
        // one tool call.
        std::string tool_marker = "run the tool";
        std::string claude_tool_name = "Read";
        std::string claude_tool_input = "{}";              // a JSON object, e.g. {"file_path":"/abs/README.md"}
        std::string codex_tool_command = "cat README.md";  // the "cmd" of Codex's exec_command
        // A connection that sends nothing for this long is closed.
        std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
        std::string gemini_tool_name = "read_file";
        std::string gemini_tool_args = "{}";  // a JSON object
    };

    enum class Api { anthropic, openai, gemini };

    // One model request as it came; token counts and GET requests are
    // answered but not recorded.
    struct Request {
        Api api = Api::anthropic;
        std::string target;  // as sent, query included
        bool stream = false;
        // Every text a user message carried, in order: "text" blocks (or a
        // string content) of "user" messages for Anthropic, "input_text"
        // parts of "user" message items for OpenAI, "text" parts of "user"
        // contents for Gemini. Tool results are not texts.
        std::vector<std::string> user_texts;
        bool has_tool_result = false;
        bool answered_with_tool_call = false;
        std::string body;
        std::string authorization;  // the Authorization header (Codex), empty when absent
        std::string api_key;        // the x-api-key (Claude Code) or x-goog-api-key (Gemini CLI) header
    };

    FakeModelApi();
    explicit FakeModelApi(Options options);
    ~FakeModelApi();  // closes every connection and joins every thread
    FakeModelApi(const FakeModelApi&) = delete;
    FakeModelApi& operator=(const FakeModelApi&) = delete;

    std::uint16_t port() const;
    std::string anthropic_base_url() const;  // http://127.0.0.1:PORT
    std::string openai_base_url() const;     // http://127.0.0.1:PORT/v1
    std::string gemini_base_url() const;     // http://127.0.0.1:PORT

    // A request is recorded before its reply is sent.
    std::vector<Request> requests() const;
    // Waits until done holds over all requests so far, or the deadline passes;
    // gives done's last value.
    bool wait_for(const std::function<bool(const std::vector<Request>&)>& done,
                  std::chrono::milliseconds deadline) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vk::test
