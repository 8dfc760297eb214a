/*
 * Runs a small HTTP/1.x server on a loopback port that answers model requests with canned replies
 * and keeps what was asked. One acceptor thread hands each client to a thread of its own, which
 * reads a single request, routes it by method and path, works out what the user side said, records
 * the request and then sends a reply built in full beforehand. Text or tool call is decided from
 * that request and the options, so no conversation state is kept between connections. The threads
 * share the recorded requests under a mutex, an id counter, and a stop pipe that the destructor
 * writes to before it joins them.
 */
#include "support/fake_model_api.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "base/json.h"
#include "base/text.h"

namespace vk::test {
namespace {

using Json = vk::json::Json;
using vk::text::ascii_lower;
using vk::text::trim;

// Bounds the request head, and also a single trailer line after a chunked body. A longer head is
// answered with 431.
constexpr std::size_t kMaxHead = 64 * 1024;
// Bounds the body in bytes, whether announced by content-length or summed over its chunks; beyond
// it the answer is 413.
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
// Bytes that may pile up while the end of a chunk-size line is still missing; without a limit such
// a line could grow the buffer endlessly.
constexpr std::size_t kMaxChunkLine = 4096;
// Counted after finished connections have been removed; a client beyond it is closed without a
// reply.
constexpr std::size_t kMaxConnections = 128;

// The replace handler turns invalid UTF-8 into U+FFFD where the default handler would throw, so
// odd bytes in an option or a model name still give a reply. Indent -1 keeps the JSON on one line,
// which the "data:" lines of a stream rely on.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

struct HttpRequest {
    std::string method;
    std::string target;
    std::string path;                                          // the target without its query
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;

    // Compares exactly, so name must be given in lower case. When a header is repeated, the first
    // one wins.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return std::nullopt;
    }
};

// Reads from one client socket; every wait ends when the client is idle too
// long or the server stops (stop_fd becomes readable).
class Socket {
public:
    // Owns neither descriptor: the connection's thread closes fd, and the server's destructor
    // closes the stop pipe after all threads have ended.
    Socket(int fd, int stop_fd, std::chrono::milliseconds idle) : fd_(fd), stop_fd_(stop_fd), idle_(idle) {}

    // Holds everything received so far, from the first byte of the head. A later fill may move the
    // storage, so readers keep offsets into it across fills, not views or pointers.
    std::string& buffer() { return buf_; }

    // Appends what the client sent next; false at its end, an error, the idle
    // limit or the server's stop.
    bool fill() {
        if (!wait(POLLIN)) return false;
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buf_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // Fills until the buffer holds n bytes.
    bool fill_to(std::size_t n) {
        // One fill may bring more than was asked for, so the buffer can end up longer than n.
        while (buf_.size() < n)
            if (!fill()) return false;
        return true;
    }

    // Sends all of bytes, waiting before each piece until the socket takes more. False means the
    // client is gone, too slow, or the server is stopping; part of the bytes may then have been
    // sent.
    bool send_all(std::string_view bytes) {
        while (!bytes.empty()) {
            if (!wait(POLLOUT)) return false;
            // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE; without it SIGPIPE would
            // end the whole test process.
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    // Waits for the client or the stop pipe, whichever comes first. The idle limit applies to this
    // one wait, so each successful read or write starts it afresh.
    bool wait(short events) {
        pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
        for (;;) {
            int r = ::poll(fds, 2, static_cast<int>(idle_.count()));
            if (r < 0 && errno == EINTR) continue;
            // The stop pipe is looked at first: once the server is stopping, data that is also
            // ready is no longer read.
            if (r <= 0 || fds[1].revents) return false;
            // A hang-up or an error counts as ready, so that the following recv or send reports
            // it.
            return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    int fd_;
    int stop_fd_;
    std::chrono::milliseconds idle_;
    std::string buf_;
};

// 0, or 400 when the request line or a header line is malformed.
int parse_head(std::string_view head, HttpRequest& req) {
    std::size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    std::size_t sp1 = line.find(' ');
    // Without a first space, sp2 becomes npos as well, so the single check below covers both
    // missing spaces.
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.substr(sp2 + 1).substr(0, 7) != "HTTP/1.") return 400;
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    req.path = req.target.substr(0, req.target.find('?'));
    if (req.method.empty() || req.target.empty()) return 400;
    // A head with only a request line has no line end left in it; pos then starts at the end and
    // the loop does not run.
    std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string_view::npos) e = head.size();
        std::string_view h = head.substr(pos, e - pos);
        std::size_t colon = h.find(':');
        // A blank in the name is refused, which also rejects "Name : value" and most folded
        // continuation lines, since those begin with a blank.
        if (colon == 0 || colon == std::string_view::npos || h.substr(0, colon).find_first_of(" \t") != h.npos)
            return 400;
        req.headers.emplace_back(ascii_lower(h.substr(0, colon)), std::string(trim(h.substr(colon + 1))));
        pos = e + 2;
    }
    return 0;
}

// Takes plain digits only, so signs, blanks and lists such as "5, 5" give nullopt. Nine digits at
// most, 999999999, fit an unsigned long of any size, so stoul cannot throw here.
std::optional<std::size_t> parse_length(const std::string& s) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoul(s);
}

// Decodes a chunked body that starts at offset from in the buffer, appending the data to body.
// With from = 0 and "5\r\nhello\r\n0\r\n\r\n", the size line ends at 1, the data is at 3 to 7, and
// the next size line starts at 10; its 0 ends the data and the empty line at 13 ends the message.
int read_chunked(Socket& sock, std::size_t from, std::string& body) {
    std::string& buf = sock.buffer();
    std::size_t pos = from;
    for (;;) {
        std::size_t e;
        // Searching again from pos after each fill finds a line end whose two bytes arrived in
        // separate reads.
        while ((e = buf.find("\r\n", pos)) == std::string::npos) {
            if (buf.size() - pos > kMaxChunkLine) return 400;
            if (!sock.fill()) return -1;
        }
        std::string_view line = std::string_view(buf).substr(pos, e - pos);
        std::string size_text(trim(line.substr(0, line.find(';'))));  // without chunk extensions
        // At most eight hex digits, so stoul neither throws nor meets a sign or a "0x" prefix,
        // which it would otherwise accept.
        if (size_text.empty() || size_text.size() > 8 ||
            size_text.find_first_not_of("0123456789abcdefABCDEF") != size_text.npos)
            return 400;
        std::size_t size = std::stoul(size_text, nullptr, 16);
        pos = e + 2;
        if (size == 0) break;
        // Checked before the chunk is awaited, so an oversized one is refused on its announced
        // size without being buffered.
        if (body.size() + size > kMaxBody) return 413;
        // The two extra bytes are the line end that must follow the data; it is checked next and
        // left out of body.
        if (!sock.fill_to(pos + size + 2)) return -1;
        if (buf.compare(pos + size, 2, "\r\n") != 0) return 400;
        body.append(buf, pos, size);
        pos += size + 2;
    }
    // Trailer fields, up to the empty line that ends the message.
    for (;;) {
        std::size_t e;
        while ((e = buf.find("\r\n", pos)) == std::string::npos) {
            if (buf.size() - pos > kMaxHead) return 400;
            if (!sock.fill()) return -1;
        }
        // A line end right at pos is the empty line. Trailer fields before it are skipped and do
        // not reach the request's headers.
        if (e == pos) return 0;
        pos = e + 2;
    }
}

// The outcome of reading a request: 0 when it was read, an HTTP status to
// answer with, or -1 when the connection is simply dropped. Chunked bodies
// share these outcomes.
int read_request(Socket& sock, HttpRequest& req) {
    std::string& buf = sock.buffer();
    std::size_t head_end;
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
        if (buf.size() > kMaxHead) return 431;
        if (!sock.fill()) return -1;
    }
    // Needed besides the check in the loop: one fill can bring up to 64 KiB, so the end of the
    // head may arrive together with a head that is already too long.
    if (head_end > kMaxHead) return 431;
    if (int status = parse_head(std::string_view(buf).substr(0, head_end), req)) return status;
    std::size_t body_at = head_end + 4;

    auto te = req.header("transfer-encoding");
    auto cl = req.header("content-length");
    bool chunked = te && ascii_lower(*te) == "chunked";
    // Chunked is the one transfer coding understood, and a request giving both headers would have
    // two competing body lengths.
    if ((te && !chunked) || (te && cl)) return 400;
    std::size_t length = 0;
    if (cl) {
        auto n = parse_length(*cl);
        if (!n) return 400;
        if (*n > kMaxBody) return 413;
        length = *n;
    }
    // A client that waits for the go-ahead gets it only once the request is
    // known to fit.
    auto expect = req.header("expect");
    // A chunked body always counts as pending, even if it has already arrived. With a
    // content-length, a body already in the buffer needs no go-ahead.
    bool body_pending = chunked || buf.size() - body_at < length;
    if (expect && ascii_lower(*expect) == "100-continue" && body_pending &&
        !sock.send_all("HTTP/1.1 100 Continue\r\n\r\n"))
        return -1;
    if (chunked) return read_chunked(sock, body_at, req.body);
    if (!sock.fill_to(body_at + length)) return -1;
    // Bytes after the announced length are left out; the connection serves one request, so they
    // are not read as another.
    req.body = buf.substr(body_at, length);
    return 0;
}

// Also serves as the message in the JSON body when reading the request fails.
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 413: return "Content Too Large";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

// The length counts the bytes of body as passed, so body must be final here. It is sent along with
// "connection: close", since no second request is read.
std::string plain_reply(int status, const std::string& content_type, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\ncontent-type: " + content_type +
           "\r\ncontent-length: " + std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" + body;
}

std::string json_reply(int status, const Json& body) { return plain_reply(status, "application/json", dump(body)); }

// One error shape for all three APIs.
std::string error_reply(int status, const std::string& message) {
    return json_reply(status,
                      {{"type", "error"}, {"error", {{"type", "invalid_request_error"}, {"message", message}}}});
}

// A streamed reply ends when the connection does.
class EventStream {
public:
    EventStream()
        : out_(
              "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\ncache-control: no-cache\r\n"
              "connection: close\r\n\r\n") {}

    // The event's name is its "type", as both APIs send it.
    EventStream& event(const Json& data) {
        out_ += "event: " + data.at("type").get<std::string>() + "\ndata: " + dump(data) + "\n\n";
        return *this;
    }
    // Moves the text out, so this is the last call on a stream.
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// What a conversation's user side said: its texts, and whether a tool result
// came after the latest of them.
struct UserSide {
    std::vector<std::string> texts;
    bool has_tool_result = false;
    bool tool_result_after_text = false;

    void text(const Json& t) {
        // A value that is not a string changes nothing, not even the flag.
        if (!t.is_string()) return;
        texts.push_back(t.get<std::string>());
        tool_result_after_text = false;
    }
    void tool_result() { has_tool_result = tool_result_after_text = true; }
};

// A missing member and one of another type are treated alike, so callers need no type checks of
// their own.
std::string string_or(const Json& body, const char* key, const std::string& fallback) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool stream_flag(const Json& body) {
    auto it = body.find("stream");
    return it != body.end() && it->is_boolean() && it->get<bool>();
}

// Whether the request lets the model call the tool. The agents' side
// requests (a session's title, a summary) offer none and get text.
bool offers_tool(const Json& body, const std::string& name) {
    // Looks at the "name" directly on each tool, where both the Anthropic and the Responses
    // requests carry it.
    auto tools = body.find("tools");
    if (tools == body.end() || !tools->is_array()) return false;
    for (const auto& t : *tools)
        if (t.is_object() && string_or(t, "name", "") == name) return true;
    return false;
}

// Walks messages and blocks in order, since the tool result flag depends on it. A message holding
// a tool_result and then a text ends with the flag false, while has_tool_result stays true.
UserSide anthropic_user_side(const Json& messages) {
    UserSide side;
    for (const auto& m : messages) {
        if (!m.is_object() || string_or(m, "role", "") != "user") continue;
        auto content = m.find("content");
        if (content == m.end()) continue;
        if (content->is_string()) side.text(*content);
        if (!content->is_array()) continue;
        for (const auto& block : *content) {
            if (!block.is_object()) continue;
            std::string type = string_or(block, "type", "");
            // The key is checked first because indexing a const Json with a missing key is
            // undefined.
            if (type == "text" && block.contains("text")) side.text(block["text"]);
            if (type == "tool_result") side.tool_result();
        }
    }
    return side;
}

// A bare string as input counts as one user text. An item without a "type" is taken as a message.
UserSide openai_user_side(const Json& input) {
    UserSide side;
    if (input.is_string()) side.text(input);
    if (!input.is_array()) return side;
    for (const auto& item : input) {
        if (!item.is_object()) continue;
        std::string type = string_or(item, "type", "message");
        // function_call_output, and the outputs of Codex's other tool kinds.
        if (type.size() > 12 && type.ends_with("_call_output")) side.tool_result();
        if (type != "message" || string_or(item, "role", "") != "user") continue;
        auto content = item.find("content");
        if (content == item.end()) continue;
        if (content->is_string()) side.text(*content);
        if (!content->is_array()) continue;
        for (const auto& part : *content)
            if (part.is_object() && string_or(part, "type", "") == "input_text" && part.contains("text"))
                side.text(part["text"]);
    }
    return side;
}

UserSide gemini_user_side(const Json& contents) {
    UserSide side;
    if (!contents.is_array()) return side;
    for (const auto& c : contents) {
        // Contents without a role count as the user's.
        if (!c.is_object() || string_or(c, "role", "user") != "user") continue;
        auto parts = c.find("parts");
        if (parts == c.end() || !parts->is_array()) continue;
        for (const auto& part : *parts) {
            if (!part.is_object()) continue;
            if (part.contains("text")) side.text(part["text"]);
            if (part.contains("functionResponse")) side.tool_result();
        }
    }
    return side;
}

// Gemini nests the names one level deeper than the other APIs: each tool holds a list of function
// declarations.
bool gemini_offers_tool(const Json& body, const std::string& name) {
    auto tools = body.find("tools");
    if (tools == body.end() || !tools->is_array()) return false;
    for (const auto& t : *tools) {
        auto decls = t.is_object() ? t.find("functionDeclarations") : t.end();
        // Tools of other kinds, without declarations, are passed over. The object check comes
        // first, so decls is not dereferenced for an entry that is no object.
        if (!t.is_object() || decls == t.end() || !decls->is_array()) continue;
        for (const auto& d : *decls)
            if (d.is_object() && string_or(d, "name", "") == name) return true;
    }
    return false;
}

// A request that asks for JSON of a schema (Gemini CLI's routing of a turn
// to a model) gets an object with every required member: texts are the
// reply text, numbers 1, flags false.
std::optional<Json> gemini_json_answer(const Json& body, const std::string& text) {
    auto config = body.find("generationConfig");
    if (config == body.end() || !config->is_object() ||
        string_or(*config, "responseMimeType", "") != "application/json")
        return std::nullopt;
    Json out = Json::object();
    auto schema = config->find("responseJsonSchema");
    // responseJsonSchema wins when both are present.
    if (schema == config->end()) schema = config->find("responseSchema");
    if (schema == config->end() || !schema->is_object()) return out;
    auto props = schema->find("properties");
    auto required = schema->find("required");
    if (props == schema->end() || !props->is_object() || required == schema->end() || !required->is_array()) return out;
    for (const auto& name : *required) {
        // A required name that the properties do not describe is left out of the answer.
        if (!name.is_string() || !props->contains(name.get<std::string>())) continue;
        // Lower-casing lets "INTEGER" and "integer" match alike. A missing type, or a list of
        // types, falls back to "string".
        std::string type = ascii_lower(string_or((*props)[name.get<std::string>()], "type", "string"));
        if (type == "integer" || type == "number")
            out[name.get<std::string>()] = 1;
        else if (type == "boolean")
            out[name.get<std::string>()] = false;
        else
            out[name.get<std::string>()] = text;
    }
    return out;
}

Json usage_openai() {
    return {{"input_tokens", 5},
            {"input_tokens_details", {{"cached_tokens", 0}}},
            {"output_tokens", 5},
            {"output_tokens_details", {{"reasoning_tokens", 0}}},
            {"total_tokens", 10}};
}

}  // namespace

struct FakeModelApi::Impl {
    // The options, the parsed tool arguments, the descriptors and the port are set before the
    // acceptor starts and not changed until all threads have ended, so the threads read them
    // without a lock.
    Options options;
    Json claude_tool_input;
    Json gemini_tool_args;
    int listen_fd = -1;
    int stop_read = -1;
    int stop_write = -1;
    std::uint16_t port = 0;
    // Atomic because connection threads draw ids at the same time.
    std::atomic<std::uint64_t> next_id{1};

    // Guards requests. Mutable, like the condition variable, so that the const requests() and
    // wait_for() can use it.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Request> requests;

    struct Connection {
        std::thread thread;
        // Set as the thread's last step, so joining a connection marked done hardly waits.
        std::atomic<bool> done{false};
    };
    std::mutex connections_mutex;
    // A list because each thread keeps a reference to its own element, which must stay in place
    // while others are added and removed.
    std::list<Connection> connections;
    std::thread acceptor;

    // One counter serves all prefixes, so numbers are unique across kinds: a first streamed
    // Anthropic tool call gets "toolu_fake_1" and then "msg_fake_2".
    std::string id(const char* prefix) { return prefix + std::to_string(next_id++); }

    void record(Request r) {
        {
            // The lock ends before the notification, so a woken waiter does not at once block on
            // the mutex.
            std::lock_guard lock(mutex);
            requests.push_back(std::move(r));
        }
        changed.notify_all();
    }

    // Runs on the acceptor thread until the stop pipe becomes readable. It has no timeout, so
    // finished threads are joined only when the next client arrives or in the destructor.
    void accept_loop() {
        for (;;) {
            pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_read, POLLIN, 0}};
            int r = ::poll(fds, 2, -1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 || fds[1].revents) return;
            int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard lock(connections_mutex);
            // Removing finished connections first makes the limit below count the ones still
            // running.
            connections.remove_if([](Connection& c) {
                if (!c.done) return false;
                c.thread.join();
                return true;
            });
            if (connections.size() >= kMaxConnections) {
                ::close(fd);
                continue;
            }
            Connection& c = connections.emplace_back();
            // A connection may finish before this assignment does. That is harmless, as only this
            // acceptor thread removes entries, and it does so on a later round. The catch is
            // needed because an exception leaving a thread would end the process.
            c.thread = std::thread([this, fd, &c] {
                try {
                    serve(fd);
                } catch (...) {
                    // A reply that cannot be built drops the connection; the
                    // client sees it closed.
                }
                ::close(fd);
                c.done = true;
            });
        }
    }

    // Handles one request from reading to close, leaving fd open for the caller. A negative status
    // ends without a reply, a positive one becomes an error reply, and 0 goes on to route.
    void serve(int fd) {
        Socket sock(fd, stop_read, options.idle_timeout);
        HttpRequest req;
        int status = read_request(sock, req);
        if (status < 0) return;
        std::string reply = status ? error_reply(status, reason(status)) : route(req);
        sock.send_all(reply);
        // Half-close and let the client read to the end before the socket
        // goes, so that unread request bytes do not turn the close into a reset.
        ::shutdown(fd, SHUT_WR);
        while (sock.fill()) sock.buffer().clear();
    }

    // Returns the complete bytes of the reply. GET requests and token counts are answered before
    // any body is parsed, and a rejected body returns early, so none of these is recorded.
    std::string route(const HttpRequest& req) {
        // Any GET gets this same body, empty lists under both keys, whatever its path.
        if (req.method == "GET") return json_reply(200, {{"data", Json::array()}, {"models", Json::array()}});
        if (req.method != "POST") return error_reply(404, "no such route");
        if (req.path == "/v1/messages/count_tokens") return json_reply(200, {{"input_tokens", 10}});
        if (req.path.starts_with("/v1beta/models/")) return gemini_route(req);
        bool anthropic = req.path == "/v1/messages";
        if (!anthropic && req.path != "/v1/responses") return error_reply(404, "no such route");

        auto parsed = vk::json::parse_strict(req.body);
        if (auto* error = std::get_if<vk::json::ParseError>(&parsed)) return error_reply(400, error->reason);
        // Refers into parsed, which must therefore outlive it.
        const Json& body = std::get<vk::json::ParsedJson>(parsed).value;
        const char* list = anthropic ? "messages" : "input";
        if (!body.is_object() || !body.contains(list)) return error_reply(400, std::string("no ") + list);

        Request r;
        r.api = anthropic ? Api::anthropic : Api::openai;
        r.target = req.target;
        r.stream = stream_flag(body);
        UserSide side = anthropic ? anthropic_user_side(body[list]) : openai_user_side(body[list]);
        r.user_texts = side.texts;
        r.has_tool_result = side.has_tool_result;
        // All conditions must hold, and the check for empty texts must precede back(). With the
        // default marker, a latest text of "please run the tool" matches; if the user then adds
        // "thanks", that text is the latest and the reply is plain text. The match is
        // case-sensitive.
        r.answered_with_tool_call = r.stream && !side.texts.empty() && !side.tool_result_after_text &&
                                    side.texts.back().find(options.tool_marker) != std::string::npos &&
                                    offers_tool(body, anthropic ? options.claude_tool_name : "exec_command");
        r.body = req.body;
        r.authorization = req.header("authorization").value_or("");
        r.api_key = req.header("x-api-key").value_or("");
        // Copied out because the next step moves r away.
        bool tool = r.answered_with_tool_call;
        bool stream = r.stream;
        record(std::move(r));

        std::string model = string_or(body, "model", "fake-model");
        // A tool call requires a streamed request, so the unstreamed Anthropic reply needs no tool
        // variant.
        if (anthropic) return stream ? anthropic_stream(model, tool) : anthropic_message(model);
        return openai_reply(model, stream, tool);
    }

    // POST /v1beta/models/MODEL:generateContent, :streamGenerateContent
    // (server-sent events, one chunk) and :countTokens.
    std::string gemini_route(const HttpRequest& req) {
        // Without a colon, rfind gives npos and adding 1 wraps to 0, so this takes the whole path;
        // the next line then turns the request away.
        std::string_view method = std::string_view(req.path).substr(req.path.rfind(':') + 1);
        if (req.path.find(':') == std::string::npos) return error_reply(404, "no such route");
        if (method == "countTokens") return json_reply(200, {{"totalTokens", 10}});
        bool stream = method == "streamGenerateContent";
        if (!stream && method != "generateContent") return error_reply(404, "no such route");
        auto parsed = vk::json::parse_strict(req.body);
        if (auto* error = std::get_if<vk::json::ParseError>(&parsed)) return error_reply(400, error->reason);
        const Json& body = std::get<vk::json::ParsedJson>(parsed).value;
        if (!body.is_object() || !body.contains("contents")) return error_reply(400, "no contents");

        Request r;
        r.api = Api::gemini;
        r.target = req.target;
        r.stream = stream;
        UserSide side = gemini_user_side(body["contents"]);
        r.user_texts = side.texts;
        r.has_tool_result = side.has_tool_result;
        r.answered_with_tool_call = stream && !side.texts.empty() && !side.tool_result_after_text &&
                                    side.texts.back().find(options.tool_marker) != std::string::npos &&
                                    gemini_offers_tool(body, options.gemini_tool_name);
        r.body = req.body;
        r.authorization = req.header("authorization").value_or("");
        r.api_key = req.header("x-goog-api-key").value_or("");
        bool tool = r.answered_with_tool_call;
        record(std::move(r));

        // A tool call takes precedence over a JSON answer, which in turn replaces the plain text.
        // The JSON answer travels as a string inside a text part.
        Json part;
        if (tool)
            part = {{"functionCall", {{"name", options.gemini_tool_name}, {"args", gemini_tool_args}}}};
        else if (auto answer = gemini_json_answer(body, options.reply_text))
            part = {{"text", dump(*answer)}};
        else
            part = {{"text", options.reply_text}};
        // 15 is the length of "/v1beta/models/", which route has already matched, so the last
        // colon lies at 15 or later. For "/v1beta/models/m1:generateContent" it is at 17 and the
        // model is "m1".
        std::string model = req.path.substr(15, req.path.rfind(':') - 15);
        Json reply = {
            {"candidates",
             {{{"content", {{"role", "model"}, {"parts", Json::array({part})}}},
               {"finishReason", "STOP"},
               {"index", 0}}}},
            {"usageMetadata", {{"promptTokenCount", 5}, {"candidatesTokenCount", 5}, {"totalTokenCount", 10}}},
            {"modelVersion", model},
            {"responseId", id("gemini_fake_")}};
        if (!stream) return json_reply(200, reply);
        // The one chunk has no "event:" line and its JSON no "type", so EventStream does not fit
        // here.
        return "HTTP/1.1 200 OK\r\ncontent-type: text/event-stream\r\ncache-control: no-cache\r\n"
               "connection: close\r\n\r\ndata: " +
               dump(reply) + "\r\n\r\n";
    }

    std::string anthropic_message(const std::string& model) {
        return json_reply(200, {{"id", id("msg_fake_")},
                                {"type", "message"},
                                {"role", "assistant"},
                                {"model", model},
                                {"content", {{{"type", "text"}, {"text", options.reply_text}}}},
                                {"stop_reason", "end_turn"},
                                {"stop_sequence", nullptr},
                                {"usage", {{"input_tokens", 5}, {"output_tokens", 5}}}});
    }

    // Opens the block empty and sends its entire content in a single delta. For a tool, the
    // arguments go as JSON text in partial_json, for the client to parse once the block stops.
    std::string anthropic_stream(const std::string& model, bool tool) {
        Json block, delta;
        if (tool) {
            block = {{"type", "tool_use"},
                     {"id", id("toolu_fake_")},
                     {"name", options.claude_tool_name},
                     {"input", Json::object()}};
            delta = {{"type", "input_json_delta"}, {"partial_json", dump(claude_tool_input)}};
        } else {
            block = {{"type", "text"}, {"text", ""}};
            delta = {{"type", "text_delta"}, {"text", options.reply_text}};
        }
        // The stop reason is null here and comes in the later message_delta, where "tool_use"
        // tells the client to run the tool.
        Json message = {{"id", id("msg_fake_")},    {"type", "message"},
                        {"role", "assistant"},      {"model", model},
                        {"content", Json::array()}, {"stop_reason", nullptr},
                        {"stop_sequence", nullptr}, {"usage", {{"input_tokens", 5}, {"output_tokens", 1}}}};
        return EventStream()
            .event({{"type", "message_start"}, {"message", message}})
            .event({{"type", "content_block_start"}, {"index", 0}, {"content_block", block}})
            .event({{"type", "content_block_delta"}, {"index", 0}, {"delta", delta}})
            .event({{"type", "content_block_stop"}, {"index", 0}})
            .event({{"type", "message_delta"},
                    {"delta", {{"stop_reason", tool ? "tool_use" : "end_turn"}, {"stop_sequence", nullptr}}},
                    {"usage", {{"output_tokens", 5}}}})
            .event({{"type", "message_stop"}})
            .take();
    }

    // Builds the finished item and response first; the stream's closing events repeat them, so
    // both forms of the reply agree.
    std::string openai_reply(const std::string& model, bool stream, bool tool) {
        std::string response_id = id("resp_fake_");
        Json item;
        if (tool) {
            // arguments is a string holding JSON, by default {"cmd":"cat README.md"}. The call_id
            // is what the client's output item refers back to, and is separate from the item's own
            // id.
            item = {{"type", "function_call"},
                    {"id", id("fc_fake_")},
                    {"call_id", id("call_fake_")},
                    {"name", "exec_command"},
                    {"arguments", dump({{"cmd", options.codex_tool_command}})},
                    {"status", "completed"}};
        } else {
            item = {
                {"type", "message"},
                {"id", id("msg_fake_")},
                {"role", "assistant"},
                {"status", "completed"},
                {"content", {{{"type", "output_text"}, {"text", options.reply_text}, {"annotations", Json::array()}}}}};
        }
        Json completed = {{"id", response_id},     {"object", "response"},          {"model", model},
                          {"status", "completed"}, {"output", Json::array({item})}, {"usage", usage_openai()}};
        if (!stream) return json_reply(200, completed);

        EventStream events;
        events.event({{"type", "response.created"},
                      {"response",
                       {{"id", response_id},
                        {"object", "response"},
                        {"model", model},
                        {"status", "in_progress"},
                        {"output", Json::array()}}}});
        // A function call is announced already complete, without argument deltas. A text item is
        // announced with empty content, and its text follows in one delta.
        if (tool) {
            events.event({{"type", "response.output_item.added"}, {"output_index", 0}, {"item", item}});
        } else {
            Json started = item;
            started["status"] = "in_progress";
            started["content"] = Json::array();
            events.event({{"type", "response.output_item.added"}, {"output_index", 0}, {"item", started}});
            events.event({{"type", "response.output_text.delta"},
                          {"item_id", item["id"]},
                          {"output_index", 0},
                          {"content_index", 0},
                          {"delta", options.reply_text}});
        }
        return events.event({{"type", "response.output_item.done"}, {"output_index", 0}, {"item", item}})
            .event({{"type", "response.completed"}, {"response", completed}})
            .take();
    }
};

FakeModelApi::FakeModelApi() : FakeModelApi(Options{}) {}

FakeModelApi::FakeModelApi(Options options) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.options = std::move(options);
    // Both tool inputs are checked before any descriptor is opened, so these throws leave nothing
    // to close.
    auto parsed = vk::json::parse_strict(m.options.claude_tool_input);
    if (auto* ok = std::get_if<vk::json::ParsedJson>(&parsed); ok && ok->value.is_object())
        m.claude_tool_input = std::move(ok->value);
    else
        throw std::invalid_argument("claude_tool_input is not a JSON object: " + m.options.claude_tool_input);
    auto gemini_args = vk::json::parse_strict(m.options.gemini_tool_args);
    if (auto* ok = std::get_if<vk::json::ParsedJson>(&gemini_args); ok && ok->value.is_object())
        m.gemini_tool_args = std::move(ok->value);
    else
        throw std::invalid_argument("gemini_tool_args is not a JSON object: " + m.options.gemini_tool_args);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    m.stop_read = pipe_fds[0];
    m.stop_write = pipe_fds[1];
    m.listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port asks the system for a free one, which getsockname reads back below; several
    // servers can thus run side by side.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m.listen_fd < 0 || ::bind(m.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m.listen_fd, 64) != 0 || ::getsockname(m.listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Saved before the closes, which may overwrite errno. They are done by hand because the
        // destructor does not run when the constructor throws.
        int err = errno;
        if (m.listen_fd >= 0) ::close(m.listen_fd);
        ::close(m.stop_read);
        ::close(m.stop_write);
        throw std::runtime_error("cannot listen on 127.0.0.1: errno " + std::to_string(err));
    }
    m.port = ntohs(addr.sin_port);
    // Started last, as the thread uses everything set above. It refers to the heap-held Impl,
    // whose address does not change.
    m.acceptor = std::thread([&m] { m.accept_loop(); });
}

FakeModelApi::~FakeModelApi() {
    Impl& m = *impl_;
    // One byte left unread wakes every poll that watches the pipe.
    char stop = 1;
    while (::write(m.stop_write, &stop, 1) < 0 && errno == EINTR) {
    }
    // The acceptor must end first: after that nothing adds to connections, and the list can be
    // walked without its mutex.
    m.acceptor.join();
    // A thread waiting on its client sees the stop pipe, gives up and closes its own socket. The
    // shared descriptors are closed only afterwards, since these threads poll the pipe until they
    // end.
    for (auto& c : m.connections) c.thread.join();
    ::close(m.listen_fd);
    ::close(m.stop_read);
    ::close(m.stop_write);
}

std::uint16_t FakeModelApi::port() const { return impl_->port; }

std::string FakeModelApi::anthropic_base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// Carries the "/v1" because route expects "/v1/responses"; the other two base URLs leave the
// version to the client's path.
std::string FakeModelApi::openai_base_url() const { return anthropic_base_url() + "/v1"; }

std::string FakeModelApi::gemini_base_url() const { return anthropic_base_url(); }

std::vector<FakeModelApi::Request> FakeModelApi::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy made under the lock, so requests that arrive later do not change it.
    return impl_->requests;
}

bool FakeModelApi::wait_for(const std::function<bool(const std::vector<Request>&)>& done,
                            std::chrono::milliseconds deadline) const {
    std::unique_lock lock(impl_->mutex);
    // done runs with the mutex held, first before any waiting and again after each recorded
    // request. It must not call requests() or wait_for() on this object, which would lock the same
    // mutex twice, nor keep the reference it is given.
    return impl_->changed.wait_for(lock, deadline, [&] { return done(impl_->requests); });
}

}  // namespace vk::test
