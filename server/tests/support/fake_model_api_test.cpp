/*
 * Runs FakeModelApi on a loopback port and checks, through real sockets, both what it answers and
 * what it records. Table-driven tests post one request per case, pass the reply to a shared
 * checker (expect_answer or gemini_parts), then look at the newest entry of requests(). Because
 * that list grows over the life of one fake, the checks by index or by count depend on the order
 * and number of requests sent before them. Other tests write raw bytes to cover chunked bodies,
 * refusals, the 100 Continue step and clients that stall. The last one checks that wait_for wakes
 * a waiting thread.
 */
#include "support/fake_model_api.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/http_client.h"

namespace vk::test {
namespace {

using nlohmann::json;
using Api = FakeModelApi::Api;

// The options the tests start from. The reply text is also spelled out in literal JSON in
// expect_answer and in the Gemini cases, so a change here has to be made there too.
FakeModelApi::Options test_options() {
    FakeModelApi::Options o;
    o.reply_text = "Hello from the fake";
    o.claude_tool_input = R"({"file_path":"README.md","limit":3})";
    o.codex_tool_command = "cat README.md";
    return o;
}

// One parsed event: name is the text after "event: ", data the JSON after "data: ".
struct Event {
    std::string name;
    json data;
};

// The events of a server-sent event stream, each "event: NAME\ndata: JSON".
std::vector<Event> events_of(const std::string& body) {
    std::vector<Event> out;
    std::size_t pos = 0;
    while (pos < body.size()) {
        // A blank line ends an event. A last block without one is still taken: end becomes the
        // body's size, and pos then lands past it, which ends the loop.
        std::size_t end = body.find("\n\n", pos);
        if (end == std::string::npos) end = body.size();
        std::string block = body.substr(pos, end - pos);
        std::size_t nl = block.find('\n');
        // rfind with position 0 can match at the start alone, so this is a prefix test. A mismatch
        // is reported with the whole block but does not stop the parsing.
        EXPECT_EQ(block.rfind("event: ", 0), 0u) << block;
        EXPECT_EQ(block.compare(nl + 1, 6, "data: "), 0) << block;
        // "event: " is 7 characters and the newline plus "data: " another 7. For "event:
        // ping\ndata: {}" the newline is at 11, so the name is the 4 characters from 7 and the
        // JSON starts at 18.
        out.push_back({block.substr(7, nl - 7), json::parse(block.substr(nl + 7))});
        pos = end + 2;
    }
    return out;
}

std::vector<std::string> names_of(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        // at() throws when an event has no "type", so such an event fails the test instead of
        // comparing against null.
        EXPECT_EQ(e.name, e.data.at("type")) << "an event's name is its type";
        out.push_back(e.name);
    }
    return out;
}

// What a case expects: the text and tool values stand for event streams, the two message values
// for a single JSON body. The claude and codex halves differ in path and in event names.
enum class Answer { claude_text, claude_tool, claude_message, codex_text, codex_tool, codex_message };

// Checks one reply against the expected kind, in three parts: plain JSON, the claude stream, then
// the codex stream. ASSERT_* needs a void function and leaves just this one, so after a fatal
// failure here the calling loop still goes on to its own checks.
void expect_answer(const HttpResponse& r, Answer answer, const FakeModelApi::Options& o) {
    ASSERT_EQ(r.status, 200) << r.body;
    bool streamed = answer != Answer::claude_message && answer != Answer::codex_message;
    EXPECT_EQ(r.header("content-type"), streamed ? "text/event-stream" : "application/json");
    if (!streamed) {
        json body = json::parse(r.body);
        // The length header must match the bytes received; this is checked for the unstreamed
        // replies.
        EXPECT_EQ(r.header("content-length"), std::to_string(r.body.size()));
        if (answer == Answer::claude_message) {
            EXPECT_EQ(body["type"], "message");
            EXPECT_EQ(body["content"], json::parse(R"([{"type":"text","text":"Hello from the fake"}])"));
            EXPECT_EQ(body["stop_reason"], "end_turn");
        } else {
            EXPECT_EQ(body["status"], "completed");
            EXPECT_EQ(body["output"][0]["content"][0]["text"], o.reply_text);
        }
        return;
    }
    auto events = events_of(r.body);
    auto names = names_of(events);
    if (answer == Answer::claude_text || answer == Answer::claude_tool) {
        // The exact list of names is asserted first because the lines below pick events by index:
        // 1 opens the block, 2 carries its content, 4 the stop reason.
        ASSERT_EQ(names, (std::vector<std::string>{"message_start", "content_block_start", "content_block_delta",
                                                   "content_block_stop", "message_delta", "message_stop"}));
        EXPECT_EQ(events[0].data["message"]["role"], "assistant");
        EXPECT_EQ(events[0].data["message"]["content"], json::array());
        const json& block = events[1].data["content_block"];
        const json& delta = events[2].data["delta"];
        const json& stop_reason = events[4].data["delta"]["stop_reason"];
        if (answer == Answer::claude_text) {
            // The block opens with empty text, and the whole reply then comes in a single delta.
            EXPECT_EQ(block, json::parse(R"({"type":"text","text":""})"));
            EXPECT_EQ(delta, json({{"type", "text_delta"}, {"text", o.reply_text}}));
            EXPECT_EQ(stop_reason, "end_turn");
        } else {
            EXPECT_EQ(block["type"], "tool_use");
            EXPECT_EQ(block["name"], o.claude_tool_name);
            // A tool block opens with an empty input object; the real input follows as a JSON
            // string in partial_json.
            EXPECT_EQ(block["input"], json::object());
            EXPECT_EQ(block["id"].get<std::string>().rfind("toolu_", 0), 0u);
            EXPECT_EQ(delta["type"], "input_json_delta");
            // Both sides are parsed before comparing, so spacing and key order in the option
            // string do not matter.
            EXPECT_EQ(json::parse(delta["partial_json"].get<std::string>()), json::parse(o.claude_tool_input));
            EXPECT_EQ(stop_reason, "tool_use");
        }
        return;
    }
    // Shared by both codex streams: the first event shows the response in progress, the last one
    // the finished response with its usage.
    const json& completed = events.back().data["response"];
    EXPECT_EQ(events.front().data["response"]["status"], "in_progress");
    EXPECT_EQ(completed["status"], "completed");
    EXPECT_EQ(completed["usage"]["total_tokens"], 10);
    if (answer == Answer::codex_text) {
        ASSERT_EQ(names, (std::vector<std::string>{"response.created", "response.output_item.added",
                                                   "response.output_text.delta", "response.output_item.done",
                                                   "response.completed"}));
        const json& item = events[3].data["item"];
        EXPECT_EQ(events[2].data["delta"], o.reply_text);
        // The delta has to name the item it belongs to, under the same id that the finished item
        // carries.
        EXPECT_EQ(events[2].data["item_id"], item["id"]);
        EXPECT_EQ(item["content"],
                  json::parse(R"([{"type":"output_text","text":"Hello from the fake","annotations":[]}])"));
        // The finished response repeats the item from the "done" event, so a client reading either
        // one sees the same output.
        EXPECT_EQ(completed["output"], json::array({item}));
    } else {
        ASSERT_EQ(names, (std::vector<std::string>{"response.created", "response.output_item.added",
                                                   "response.output_item.done", "response.completed"}));
        const json& item = events[2].data["item"];
        // A tool call has no delta event here, so the "added" event already holds the complete
        // item, equal to the one in "done".
        EXPECT_EQ(events[1].data["item"], item);
        EXPECT_EQ(item["type"], "function_call");
        EXPECT_EQ(item["name"], "exec_command");
        EXPECT_FALSE(item["call_id"].get<std::string>().empty());
        // The arguments field is a string holding JSON, not an object, so it is unpacked before it
        // is compared.
        EXPECT_EQ(json::parse(item["arguments"].get<std::string>()), json({{"cmd", o.codex_tool_command}}));
        EXPECT_EQ(completed["output"], json::array({item}));
    }
}

// Each case is one request body and the kind of answer it must get. Together they pin the rule: a
// tool call needs the marker "run the tool" in the latest user text, no tool result standing after
// it, the agent's tool on offer, and streaming. Where one of these is missing, the answer is text.
TEST(FakeModelApi, AnswersTextOrOneToolCallAsTheLatestUserTextAsks) {
    struct Case {
        const char* name;
        const char* path;
        const char* body;
        Answer answer;
    };
    // Claude Code puts reminders before the typed text and "system" entries
    // among the messages; Codex a developer message before the user's. A
    // request without its own "tools" offers the agent's tool and another.
    const Case cases[] = {
        {"claude text", "/v1/messages?beta=true",
         R"({"model":"m","stream":true,"messages":[
             {"role":"user","content":[{"type":"text","text":"<system-reminder>r</system-reminder>"},{"type":"text","text":"hi"}]},
             {"role":"system","content":"run the tool"}]})",
         Answer::claude_text},
        {"claude marker", "/v1/messages?beta=true",
         R"({"model":"m","stream":true,"messages":[
             {"role":"user","content":[{"type":"text","text":"<system-reminder>r</system-reminder>"},{"type":"text","text":"please run the tool"}]},
             {"role":"system","content":"env"}]})",
         Answer::claude_tool},
        {"claude marker as string content", "/v1/messages",
         R"({"stream":true,"messages":[{"role":"user","content":"run the tool"}]})", Answer::claude_tool},
        {"claude marker not in the latest text", "/v1/messages",
         R"({"stream":true,"messages":[{"role":"user","content":"run the tool"},{"role":"assistant","content":"ok"},
             {"role":"user","content":[{"type":"text","text":"never mind"}]}]})",
         Answer::claude_text},
        {"claude tool result after the marker", "/v1/messages?beta=true",
         R"({"stream":true,"messages":[{"role":"user","content":[{"type":"text","text":"run the tool"}]},
             {"role":"assistant","content":[{"type":"tool_use","id":"toolu_1","name":"Read","input":{}}]},
             {"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"run the tool"}]}]})",
         Answer::claude_text},
        {"claude marker typed again after a result", "/v1/messages",
         R"({"stream":true,"messages":[{"role":"user","content":[{"type":"text","text":"run the tool"}]},
             {"role":"assistant","content":[{"type":"tool_use","id":"toolu_1","name":"Read","input":{}}]},
             {"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"x"},{"type":"text","text":"run the tool again"}]}]})",
         Answer::claude_tool},
        {"claude side request offering no tool", "/v1/messages?beta=true",
         R"({"stream":true,"tools":[],"messages":[{"role":"user","content":"<session>run the tool</session>"}]})",
         Answer::claude_text},
        {"claude probe without streaming", "/v1/messages",
         R"({"model":"m","max_tokens":1,"messages":[{"role":"user","content":"run the tool"}]})",
         Answer::claude_message},
        {"codex text", "/v1/responses",
         R"({"model":"m","stream":true,"input":[
             {"type":"message","role":"developer","content":[{"type":"input_text","text":"run the tool"}]},
             {"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context/>"},{"type":"input_text","text":"hi"}]}]})",
         Answer::codex_text},
        {"codex marker", "/v1/responses",
         R"({"model":"m","stream":true,"input":[
             {"type":"message","role":"user","content":[{"type":"input_text","text":"please run the tool"}]}]})",
         Answer::codex_tool},
        {"codex function output after the marker", "/v1/responses",
         R"({"model":"m","stream":true,"input":[
             {"type":"message","role":"user","content":[{"type":"input_text","text":"please run the tool"}]},
             {"type":"function_call","call_id":"call_1","name":"exec_command","arguments":"{}"},
             {"type":"function_call_output","call_id":"call_1","output":"hello"}]})",
         Answer::codex_text},
        {"codex offering other tools only", "/v1/responses",
         R"({"stream":true,"tools":[{"type":"function","name":"apply_patch"}],"input":[
             {"type":"message","role":"user","content":[{"type":"input_text","text":"run the tool"}]}]})",
         Answer::codex_text},
        {"codex without streaming", "/v1/responses",
         R"({"model":"m","input":[{"type":"message","role":"user","content":[{"type":"input_text","text":"run the tool"}]}]})",
         Answer::codex_message},
    };
    // The same options go to the fake and to expect_answer, so the tool names and inputs compared
    // there are the ones the fake was given.
    auto options = test_options();
    FakeModelApi fake(options);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Large, as the agents' own requests are: many reads per body.
        json body = json::parse(c.body);
        body["instructions"] = std::string(100 * 1024, 'x');
        // contains() looks for the key, not for content, so the case with an empty "tools" list
        // keeps it and still tests a request that offers nothing.
        if (!body.contains("tools"))
            body["tools"] =
                body.contains("messages")
                    ? json::parse(R"([{"name":"Glob","input_schema":{}},{"name":"Read","input_schema":{}}])")
                    : json::parse(R"([{"type":"function","name":"exec_command","parameters":{}}])");
        auto r = http_request(fake.port(), "POST", c.path, {{"Content-Type", "application/json"}}, body.dump());
        expect_answer(r, c.answer, options);
        auto recorded = fake.requests();
        // The requests run one after another, so the last record belongs to this case. The
        // assertion ends the test before back() could be called on an empty list.
        ASSERT_FALSE(recorded.empty());
        bool tool = c.answer == Answer::claude_tool || c.answer == Answer::codex_tool;
        EXPECT_EQ(recorded.back().answered_with_tool_call, tool);
        // The recorded body must equal the bytes sent, padding included, which shows that a body
        // arriving over many reads is joined without loss.
        EXPECT_EQ(recorded.back().body, body.dump());
        EXPECT_EQ(recorded.back().target, c.path);
    }
    // One record per case: nothing was dropped and nothing was recorded twice.
    EXPECT_EQ(fake.requests().size(), std::size(cases));
}

// Sends five requests, of which two ask a model for an answer, and checks that just those two are
// recorded. The bodies mix texts from the user, the program, the model and tools, so that a text
// taken from the wrong place shows up in user_texts.
TEST(FakeModelApi, RecordsTheUserTextsAndKeysOfModelRequestsOnly) {
    FakeModelApi fake(test_options());
    auto claude = http_request(fake.port(), "POST", "/v1/messages?beta=true", {{"x-api-key", "sk-claude"}},
                               R"({"model":"m","stream":true,"system":"sys","messages":[
        {"role":"user","content":"first"},
        {"role":"assistant","content":[{"type":"text","text":"said by the model"}]},
        {"role":"system","content":"said by the program"},
        {"role":"user","content":[{"type":"text","text":"second"},
            {"type":"tool_result","tool_use_id":"t","content":[{"type":"text","text":"a result"}]}]},
        {"role":"user","content":[{"type":"text","text":"third"}]}]})");
    EXPECT_EQ(claude.status, 200);

    // Answered, and not model requests.
    auto count = http_request(fake.port(), "POST", "/v1/messages/count_tokens?beta=true", {}, R"({"messages":[]})");
    EXPECT_EQ(count.status, 200);
    // The exact count is left open here; a client needs a number in this field.
    EXPECT_TRUE(json::parse(count.body)["input_tokens"].is_number());
    auto models = http_request(fake.port(), "GET", "/v1/models");
    EXPECT_EQ(models.status, 200);
    EXPECT_EQ(json::parse(models.body)["data"], json::array());
    // A path the fake does not serve gets 404, and it must leave no record either.
    EXPECT_EQ(http_request(fake.port(), "POST", "/v1/chat/completions", {}, "{}").status, 404);

    auto codex = http_request(fake.port(), "POST", "/v1/responses", {{"Authorization", "Bearer sk-codex"}},
                              R"({"model":"m","stream":true,"input":[
        {"type":"message","role":"developer","content":[{"type":"input_text","text":"said by the program"}]},
        {"type":"message","role":"user","content":[{"type":"input_text","text":"one"},{"type":"input_text","text":"two"}]},
        {"type":"message","role":"assistant","content":[{"type":"output_text","text":"said by the model"}]},
        {"type":"function_call_output","call_id":"c","output":"a result"},
        {"role":"user","content":"three"}]})");
    EXPECT_EQ(codex.status, 200);

    auto recorded = fake.requests();
    // The token count, the model list and the 404 came between the two model requests, so a size
    // of 2 shows that none of them was recorded. It also guards the indexing below.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].api, Api::anthropic);
    EXPECT_TRUE(recorded[0].stream);
    // Texts are gathered over all user messages in order, from plain string content as well as
    // from text blocks. "a result" sits inside a tool_result block, so it sets has_tool_result
    // instead of appearing here.
    EXPECT_EQ(recorded[0].user_texts, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_TRUE(recorded[0].has_tool_result);
    EXPECT_EQ(recorded[0].api_key, "sk-claude");
    // A header the client did not send is recorded as an empty string.
    EXPECT_EQ(recorded[0].authorization, "");
    EXPECT_EQ(recorded[1].api, Api::openai);
    // "one" and "two" are two blocks of one message and stay separate entries. "three" comes from
    // an item with no "type" and with string content, which must count as a user message too.
    EXPECT_EQ(recorded[1].user_texts, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(recorded[1].has_tool_result);
    EXPECT_EQ(recorded[1].authorization, "Bearer sk-codex");
}

// The one candidate's parts of a Gemini reply, streamed as one event or not.
json gemini_parts(const HttpResponse& r, bool streamed) {
    // These checks do not stop the helper, so a refused request goes on to the JSON parsing below
    // and may fail there as well; the body printed here tells why.
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), streamed ? "text/event-stream" : "application/json");
    std::string text = r.body;
    if (streamed) {
        EXPECT_EQ(text.rfind("data: ", 0), 0u) << text;
        // The event ends in CRLF pairs, unlike the bare newlines that events_of splits on.
        EXPECT_TRUE(text.ends_with("\r\n\r\n")) << text;
        // Cuts the 6 characters of "data: ". The line ends behind the JSON can stay, since the
        // parser skips trailing whitespace.
        text = text.substr(6);
    }
    json body = json::parse(text);
    EXPECT_EQ(body["candidates"][0]["content"]["role"], "model");
    EXPECT_EQ(body["candidates"][0]["finishReason"], "STOP");
    return body["candidates"][0]["content"]["parts"];
}

// Runs the marker rules again over Gemini's request shape, where the path and not a body field
// chooses streaming, and adds a case where the request asks for JSON of a given schema.
TEST(FakeModelApi, AnswersGeminiAsTheOtherTwo) {
    auto options = test_options();
    options.gemini_tool_name = "read_file";
    options.gemini_tool_args = R"({"file_path":"README.md"})";
    FakeModelApi fake(options);
    const std::string tools = R"("tools":[{"functionDeclarations":[{"name":"glob"},{"name":"read_file"}]}])";
    const std::string stream = "/v1beta/models/gemini-pro:streamGenerateContent?alt=sse";
    const std::string once = "/v1beta/models/gemini-flash:generateContent";
    // parts is the expected content of the reply; comparing it with tool further down also tells
    // whether the case expects a tool call.
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        json parts;
    };
    // json::array makes the outer list an array whatever it holds. Inside it, one pair of braces
    // makes the object and the innermost one a key with its value.
    const json text = json::array({{{"text", "Hello from the fake"}}});
    const json tool =
        json::array({{{"functionCall", {{"name", "read_file"}, {"args", {{"file_path", "README.md"}}}}}}});
    // Two cases need a closer look. "not streamed" has both the marker and the tool, yet expects
    // text because it uses the generateContent path. In the schema case the string property takes
    // the reply text and the integer takes 1, while "extra" is left out because "required" does
    // not list it.
    const Case cases[] = {
        {"text", stream,
         R"({"contents":[{"role":"user","parts":[{"text":"<session_context/>"},{"text":"hi"}]}],)" + tools + "}", text},
        {"marker", stream, R"({"contents":[{"role":"user","parts":[{"text":"please run the tool"}]}],)" + tools + "}",
         tool},
        {"result after the marker", stream,
         R"({"contents":[{"role":"user","parts":[{"text":"run the tool"}]},
             {"role":"model","parts":[{"functionCall":{"name":"read_file","args":{}}}]},
             {"role":"user","parts":[{"functionResponse":{"name":"read_file","response":{}}}]}],)" +
             tools + "}",
         text},
        {"marker without the tool offered", stream,
         R"({"contents":[{"role":"user","parts":[{"text":"run the tool"}]}]})", text},
        {"not streamed", once, R"({"contents":[{"role":"user","parts":[{"text":"run the tool"}]}],)" + tools + "}",
         text},
        {"JSON of a schema", once,
         R"({"contents":[{"role":"user","parts":[{"text":"route me"}]}],"generationConfig":{
             "responseMimeType":"application/json","responseJsonSchema":{"type":"OBJECT","properties":{
             "complexity_reasoning":{"type":"STRING"},"complexity_score":{"type":"INTEGER"},"extra":{"type":"STRING"}},
             "required":["complexity_reasoning","complexity_score"]}}})",
         json::array({{{"text", R"({"complexity_reasoning":"Hello from the fake","complexity_score":1})"}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = http_request(fake.port(), "POST", c.path,
                              {{"Content-Type", "application/json"}, {"x-goog-api-key", "gemini-key"}}, c.body);
        // The path alone decides which framing gemini_parts expects: one event for the streaming
        // path, plain JSON for the other.
        EXPECT_EQ(gemini_parts(r, c.path == stream), c.parts);
        auto recorded = fake.requests().back();
        EXPECT_EQ(recorded.api, Api::gemini);
        EXPECT_EQ(recorded.stream, c.path == stream);
        EXPECT_EQ(recorded.answered_with_tool_call, c.parts == tool);
        EXPECT_EQ(recorded.api_key, "gemini-key");
    }
    // Indexes follow the order of the table: 0 is "text" and 2 is "result after the marker". Cases
    // inserted before these would shift them.
    EXPECT_EQ(fake.requests()[0].user_texts, (std::vector<std::string>{"<session_context/>", "hi"}));
    EXPECT_TRUE(fake.requests()[2].has_tool_result);
    auto count = http_request(fake.port(), "POST", "/v1beta/models/m:countTokens", {}, R"({"contents":[]})");
    // The count is a fixed 10 even for empty contents, the same total the codex stream reports as
    // its usage.
    EXPECT_EQ(json::parse(count.body)["totalTokens"], 10);
    EXPECT_EQ(http_request(fake.port(), "POST", "/v1beta/models/m:embedContent", {}, "{}").status, 404);
    EXPECT_EQ(fake.requests().size(), std::size(cases)) << "only model requests are recorded";
}

// "HTTP/1.1 " is 9 characters, so the code is the 3 after it: "HTTP/1.1 413 ..." gives 413. A
// reply that starts otherwise, an empty one included, gives 0, which no case expects.
int status_of(const std::string& reply) { return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(reply.substr(9, 3)) : 0; }

// Sends hand-written bytes that http_request would not produce: one valid chunked request, then
// requests that must each be refused with a particular status.
TEST(FakeModelApi, ReadsChunkedBodiesAndRefusesWhatItCannotRead) {
    const std::string body = R"({"stream":true,"messages":[{"role":"user","content":"chunked"}]})";
    const std::string head = "POST /v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    };
    // The body is 64 bytes. The first chunk carries 5 of them and an extension after the
    // semicolon; the second carries the other 59, written in hex as 3b. A zero chunk, a trailer
    // line and a blank line end it.
    std::ostringstream chunked;
    chunked << head << "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\n"
            << body.substr(0, 5) << "\r\n"
            << std::hex << body.size() - 5 << "\r\n"
            << body.substr(5) << "\r\n0\r\nX-Trailer: 1\r\n\r\n";
    // 16777217 is 16 MiB plus one byte, and no body follows, so the refusal has to come from the
    // head alone. In the last case the length of 3 is correct for the bytes sent, so it is the
    // JSON parsing that fails, not the reading.
    const Case cases[] = {
        {"chunked, with an extension and a trailer", chunked.str(), 200},
        {"a body over 16 MiB, refused before it is sent", head + "Content-Length: 16777217\r\n\r\n", 413},
        {"a malformed length", head + "Content-Length: 12x\r\n\r\n", 400},
        {"a length and chunks", head + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"a malformed chunk size", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"a head over 64 KiB", head + "X-Big: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431},
        {"no request line", "HELLO\r\n\r\n", 400},
        {"a body that is not JSON", head + "Content-Length: 3\r\n\r\n{\"m", 400},
    };
    FakeModelApi fake(test_options());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // raw_exchange returns when the server closes, so each case also needs the fake to close
        // the connection after its answer.
        EXPECT_EQ(status_of(raw_exchange(fake.port(), c.bytes)), c.status);
    }
    auto recorded = fake.requests();
    // Just the chunked request counts. The refused ones leave no record, not even the one whose
    // body was read in full but was not JSON.
    ASSERT_EQ(recorded.size(), 1u);
    // Chunk sizes, the extension and the trailer must be gone from the recorded body.
    EXPECT_EQ(recorded[0].body, body);
    EXPECT_EQ(recorded[0].user_texts, std::vector<std::string>{"chunked"});
}

// Reads until the text arrives or the peer closes; bounded, so that a fault
// fails the test instead of hanging it.
std::string read_until(int fd, const std::string& text) {
    std::string got;
    char buf[4096];
    // Searches everything received so far, not just the newest bytes, so a text split over two
    // reads is still found.
    while (got.find(text) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // The 20 seconds apply to each wait, not to the whole call. On a timeout or a close the
        // bytes received so far are returned, and the caller's comparison then shows what was
        // missing.
        if (::poll(&p, 1, 20000) != 1) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// The client sends the head and holds back the body until the interim response arrives. A fake
// that waited for the body first would leave both sides waiting.
TEST(FakeModelApi, SendsTheGoAheadToAClientThatWaitsForIt) {
    FakeModelApi fake(test_options());
    const std::string body = R"({"messages":[{"role":"user","content":"hi"}]})";
    int fd = connect_loopback(fake.port());
    ASSERT_GE(fd, 0);
    std::string head =
        "POST /v1/messages HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    // The comparison is exact, so a final answer sent together with the go-ahead, before the body,
    // would fail here.
    EXPECT_EQ(read_until(fd, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_EQ(::send(fd, body.data(), body.size(), MSG_NOSIGNAL), static_cast<ssize_t>(body.size()));
    // The body does not ask for streaming, so the reply is one JSON message. Waiting for its stop
    // reason avoids relying on the connection being closed.
    std::string reply = read_until(fd, "\"end_turn\"");
    ::close(fd);
    EXPECT_EQ(status_of(reply), 200) << reply;
}

// A client sending half a request and nothing more.
int stalled_client(std::uint16_t port) {
    int fd = connect_loopback(port);
    // The head promises 100 bytes and 5 are sent, so the reader is left waiting for the other 95.
    // The caller owns the returned socket, which is -1 if the connection failed.
    const std::string half = "POST /v1/messages HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"mod";
    if (fd >= 0) ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
    return fd;
}

bool closed_by_peer(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c;
    // poll also reports a closed or reset connection as ready. recv then gives 0 or an error,
    // while a byte of data makes the result false, as does a wait of 20 seconds with no event.
    return ::poll(&p, 1, 20000) == 1 && ::recv(fd, &c, 1, 0) <= 0;
}

// Keeps one half-sent request open while eight other clients are served, then destroys the fake
// and expects the stalled socket to be closed.
TEST(FakeModelApi, AStalledClientHoldsUpNoOneAndIsClosedWhenTheFakeStops) {
    // Declared outside the block so that the socket outlives the fake; the check after the block
    // depends on the fake's destructor having run.
    int stalled = -1;
    {
        FakeModelApi fake(test_options());  // an idle limit far beyond the test
        stalled = stalled_client(fake.port());
        ASSERT_GE(stalled, 0);
        // Eight clients run at once, each on its own thread. The lambda copies i, since the loop
        // changes it while the threads run.
        std::vector<std::future<int>> others;
        for (int i = 0; i < 8; ++i)
            others.push_back(std::async(std::launch::async, [&, i] {
                std::string body = R"({"messages":[{"role":"user","content":"client )" + std::to_string(i) + R"("}]})";
                return http_request(fake.port(), "POST", "/v1/messages", {}, body).status;
            }));
        // get() waits for each client and rethrows what http_request threw, so a failed connection
        // fails the test too.
        for (auto& f : others) EXPECT_EQ(f.get(), 200);
        // Connections are taken in order: the stalled one was being read all along.
        pollfd p{stalled, POLLIN, 0};
        // A timeout of 0 looks without waiting. A result of 0 means neither data nor a close has
        // reached the stalled client.
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "still open";
        // Eight and not nine: a request whose body is incomplete is not recorded.
        EXPECT_EQ(fake.requests().size(), 8u);
    }
    EXPECT_TRUE(closed_by_peer(stalled));
    ::close(stalled);
}

// The counterpart of the test above: with a limit of 100 ms the fake itself must drop the stalled
// client while it keeps running. closed_by_peer waits up to 20 seconds, which leaves a slow
// machine plenty of room.
TEST(FakeModelApi, AnIdleClientIsClosed) {
    auto options = test_options();
    options.idle_timeout = std::chrono::milliseconds(100);
    FakeModelApi fake(options);
    int stalled = stalled_client(fake.port());
    ASSERT_GE(stalled, 0);
    EXPECT_TRUE(closed_by_peer(stalled));
    ::close(stalled);
    EXPECT_TRUE(fake.requests().empty());
}

TEST(FakeModelApi, WaitForWakesWhenTheRequestArrives) {
    FakeModelApi fake(test_options());
    // The predicate is given the whole list of records, so it can be satisfied by a request that
    // arrived before the wait began.
    auto asked = [](const std::vector<FakeModelApi::Request>& rs) {
        for (const auto& r : rs)
            for (const auto& t : r.user_texts)
                if (t == "second") return true;
        return false;
    };
    // Nothing has been sent yet, so this must run into its 1 ms limit and return false.
    EXPECT_FALSE(fake.wait_for(asked, std::chrono::milliseconds(1)));
    // Waits on another thread while this one sends. The long limit matters just when the wake-up
    // fails; a normal run ends as soon as "second" is recorded.
    auto waiter = std::async(std::launch::async, [&] { return fake.wait_for(asked, std::chrono::seconds(60)); });
    // "first" adds a record that does not satisfy the predicate, so the waiter has to keep waiting
    // until the second request.
    for (const char* text : {"first", "second"})
        http_request(fake.port(), "POST", "/v1/responses", {},
                     std::string(R"({"input":[{"role":"user","content":")") + text + R"("}]})");
    EXPECT_TRUE(waiter.get());
}

}  // namespace
}  // namespace vk::test
