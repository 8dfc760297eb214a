// The real server binary against a bare PTY reader in the same run, through a
// 200x50 session: floods of `yes` and `seq` output read by a client that does
// nothing but read (raw mode: every byte checked against the program's own
// output; grid mode: the last screen checked), grid frames of output written
// in small pieces, and the time from a keystroke to its echo, alone, beside
// one flood, and beside 32 floods read byte by byte.
//
// Environment:
//   VK_FLOOD_MIB     output per flood run, default 256
//   VK_FLOOD_SERVER  the server binary to run, default the one of this build
//   VK_BENCH_LOAD    busy loops to run beside the benchmark, default 0
//   VK_FLEET_SAMPLES echoes timed beside 32 floods, default 200
//   VK_FLEET_REPS    bare and served fleets, one after the other, default 3;
//                    the figures are the medians of the repetitions'
//   VK_ECHO_REPS     repetitions of the interleaved idle echo, default 9
//   VK_ECHO_SAMPLES  echoes per path in one of them, default 300
//   VK_FLOOD_OWN_SESSION 1: the server in a session of its own
// Every figure carries the one-minute load average seen at its end.
//
// The program itself is also its own writer of small pieces:
//   vk_flood_bench --write-pieces BYTES INTERVAL_US COUNT SOURCE

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "support/server_process.h"
#include "wire/frame_decoder.h"
#include "wire/grid_model.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using vk::test::ServerProcess;

constexpr std::uint16_t kCols = 200;
constexpr std::uint16_t kRows = 50;
// What every program prints once its terminal no longer echoes, before it
// waits for the line that starts it: input sent after it is never echoed.
constexpr char kReady = 'R';

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::uint64_t flood_bytes() { return env_number("VK_FLOOD_MIB", 256) << 20; }

double load1() {
    std::ifstream in("/proc/loadavg");
    double l = 0;
    in >> l;
    return l;
}

double seconds_since(Clock::time_point t0, Clock::time_point t1) { return std::chrono::duration<double>(t1 - t0).count(); }

// User and system time of a process so far.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The context switches of a process's threads so far, voluntary and not:
// those of its PTY readers and those of all its other threads.
struct Switches {
    double readers = 0, others = 0;
    double total() const { return readers + others; }
    Switches operator-(const Switches& o) const { return {readers - o.readers, others - o.others}; }
};

Switches context_switches(pid_t pid) {
    Switches s;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream in(task.path() / "status");
        std::string line, name;
        double count = 0;
        while (std::getline(in, line)) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.find("ctxt_switches:") != std::string::npos) count += std::stod(line.substr(line.find(':') + 1));
        }
        (name.rfind("pty-r-", 0) == 0 ? s.readers : s.others) += count;
    }
    return s;
}

double thread_cpu_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

enum class Program { Yes, Seq };

std::string flood_command(Program p, std::uint64_t bytes) {
    const std::string source = p == Program::Yes ? "yes" : "seq 1000000000000";
    return "stty -echo; printf " + std::string(1, kReady) + "; read go; " + source + " | head -c " +
           std::to_string(bytes);
}

// The bytes the program writes, made again here: "y\n" over and over, or
// "1\n2\n3\n...", cut after `limit` bytes.
class ProgramOutput {
public:
    ProgramOutput(Program p, std::uint64_t limit) : program_(p), left_(limit) { line_ = p == Program::Yes ? "y\n" : "1\n"; }
    bool done() const { return left_ == 0; }
    char peek() const { return line_[at_]; }
    void advance() {
        --left_;
        if (++at_ < line_.size()) return;
        at_ = 0;
        if (program_ == Program::Seq) next_number();
    }

private:
    void next_number() {
        std::size_t i = line_.size() - 1;  // the newline
        while (i > 0 && line_[i - 1] == '9') line_[--i] = '0';
        if (i == 0)
            line_.insert(line_.begin(), '1');
        else
            ++line_[i - 1];
    }

    Program program_;
    std::uint64_t left_;
    std::string line_;
    std::size_t at_ = 0;
};

// Checks a terminal's output against the program's: the terminal turns each
// newline into CR LF, and nothing else.
class StreamCheck {
public:
    StreamCheck(Program p, std::uint64_t limit) : expected_(p, limit) {}

    void feed(std::string_view data) {
        received_ += data.size();
        for (char c : data) {
            if (pending_lf_) {
                pending_lf_ = false;
                if (c == '\n') {
                    ++program_bytes_;
                    continue;
                }
                ++wrong_;
            }
            if (expected_.done()) {
                ++wrong_;
                continue;
            }
            const char e = expected_.peek();
            expected_.advance();
            if (e == '\n') {
                if (c == '\r')
                    pending_lf_ = true;
                else
                    ++wrong_;
                continue;
            }
            if (c == e)
                ++program_bytes_;
            else
                ++wrong_;
        }
    }
    bool complete() const { return expected_.done() && !pending_lf_; }
    std::uint64_t received() const { return received_; }
    std::uint64_t program_bytes() const { return program_bytes_; }
    std::uint64_t wrong() const { return wrong_; }

private:
    ProgramOutput expected_;
    bool pending_lf_ = false;
    std::uint64_t received_ = 0, program_bytes_ = 0, wrong_ = 0;
};

// The screen a terminal of kRows lines shows once the whole output is in.
std::vector<std::string> last_screen(Program p, std::uint64_t limit) {
    std::vector<std::string> lines(1);
    ProgramOutput out(p, limit);
    while (!out.done()) {
        const char c = out.peek();
        out.advance();
        if (c == '\n') {
            if (lines.size() == kRows) lines.erase(lines.begin());
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    lines.resize(kRows);
    return lines;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A WebSocket client that reads as fast as the socket gives.
class Client {
public:
    Client(std::uint16_t port, const std::string& token) {
        ws_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        ws_.next_layer().set_option(tcp::no_delay(true));
        ws_.read_message_max(64u << 20);
        ws_.handshake("127.0.0.1", "/ws?token=" + token);
        bool binary = false;
        read(binary);  // welcome
    }
    std::string_view read(bool& binary) {
        buffer_.clear();
        ws_.read(buffer_);
        binary = ws_.got_binary();
        const auto data = buffer_.cdata();
        return {static_cast<const char*>(data.data()), data.size()};
    }
    void send_json(const Json& j) {
        ws_.text(true);
        ws_.write(asio::buffer(j.dump()));
    }
    void send_bytes(std::string_view b) {
        ws_.binary(true);
        ws_.write(asio::buffer(b.data(), b.size()));
    }
    // The session it created is killed: a program left waiting would count
    // against the server's limit.
    ~Client() {
        try {
            if (!session_.empty()) send_json({{"type", "kill"}, {"session_id", session_}});
        } catch (const std::exception&) {
        }
    }
    // Creates a session and reads its `attached` and the replay up to the
    // program's ready mark; a grid attachment's frames go to `grid`.
    // `scroll`: the grid client takes scrolled-rows frames.
    void create(const std::vector<std::string>& cmd, vk::wire::GridModel* grid = nullptr, bool scroll = false) {
        Json create = {
            {"type", "create"}, {"cols", kCols}, {"rows", kRows}, {"cmd", cmd}, {"mode", grid ? "grid" : "raw"}};
        if (scroll) create["grid_scroll"] = true;
        send_json(create);
        for (bool ready = false; !ready;) {
            bool binary = false;
            std::string_view m = read(binary);
            if (!binary) {
                Json j = Json::parse(m);
                if (j["type"] == "attached") session_ = j["session_id"];
                // A resync here may have skipped the ready mark: waiting on
                // for it would never end.
                if (j["type"] == "error" || j["type"] == "exit" || j["type"] == "resync")
                    throw std::runtime_error(j.dump());
                continue;
            }
            if (!grid) {
                ready = m.find(kReady) != std::string_view::npos;
                continue;
            }
            grid->apply(vk::wire::decode_grid_frame(m));
            for (const auto& line : grid->screen())
                if (line.text().find(kReady) != std::string::npos) ready = true;
        }
    }

private:
    asio::io_context io_;
    websocket::stream<tcp::socket> ws_{io_};
    beast::flat_buffer buffer_;
    std::string session_;
};

ServerProcess::Options server_options() {
    ServerProcess::Options o;
    // The fleet case runs 33 sessions at once, and those of the repetition
    // before may still be on their way out.
    o.args = {"--shell", "/bin/sh", "--grid-mode", "lazy", "--no-restore", "--max-sessions", "256"};
    if (const char* b = std::getenv("VK_FLOOD_SERVER"); b && *b) o.binary = b;
    // In the benchmark's own session the server's threads share one group's
    // processor time with the benchmark's readers, so a starved reader slows
    // the server down with it. Apart, as a deployed server runs, the server
    // reads on while a starved reader falls behind, and a reader more than
    // 1024 reads behind is resynchronised (a failure here).
    o.own_session = env_number("VK_FLOOD_OWN_SESSION", 0) != 0;
    return o;
}

ServerProcess& server() {
    static ServerProcess s(server_options());
    return s;
}

// A program on a PTY of our own, started and read without any server.
struct BarePty {
    int fd = -1;
    pid_t pid = -1;

    explicit BarePty(const std::string& command) {
        winsize ws{kRows, kCols, 0, 0};
        pid = ::forkpty(&fd, nullptr, nullptr, &ws);
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        char c = 0;
        while (c != kReady) {
            if (!wait_readable(-1) || ::read(fd, &c, 1) != 1) throw std::runtime_error("bare program did not start");
        }
    }
    ~BarePty() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(fd);
    }
    bool wait_readable(int timeout_ms) const {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, timeout_ms) > 0;
    }
};

struct Flow {
    double seconds = 0;
    double cpu = 0;
    std::uint64_t received = 0;
    std::uint64_t program_bytes = 0;
    std::uint64_t wrong = 0;
    bool complete = false;
};

Flow bare_flood(Program p, std::uint64_t bytes) {
    BarePty pty(flood_command(p, bytes));
    StreamCheck check(p, bytes);
    std::vector<char> buf(65536);
    const double cpu0 = thread_cpu_seconds();
    const auto t0 = Clock::now();
    auto last = t0;
    (void)!::write(pty.fd, "\n", 1);
    for (;;) {
        pty.wait_readable(-1);
        const ssize_t n = ::read(pty.fd, buf.data(), buf.size());
        if (n <= 0) break;
        last = Clock::now();
        check.feed({buf.data(), static_cast<std::size_t>(n)});
    }
    return {seconds_since(t0, last), thread_cpu_seconds() - cpu0, check.received(), check.program_bytes(),
            check.wrong(), check.complete()};
}

void report_flow(benchmark::State& st, const Flow& bare, const Flow& served, double server_cpu, std::uint64_t bytes) {
    const double mib = static_cast<double>(bytes) / (1 << 20);
    st.SetIterationTime(served.seconds);
    st.counters["MBps"] = static_cast<double>(bytes) / served.seconds / 1e6;
    st.counters["bare_MBps"] = static_cast<double>(bytes) / bare.seconds / 1e6;
    st.counters["ratio"] = bare.seconds / served.seconds;
    st.counters["cpu_ms_per_MiB"] = server_cpu * 1000 / mib;
    st.counters["bare_cpu_ms_per_MiB"] = bare.cpu * 1000 / mib;
    st.counters["load1"] = load1();
}

// args: program (0 yes, 1 seq).
void BM_RawFlood(benchmark::State& st) {
    const Program p = st.range(0) ? Program::Seq : Program::Yes;
    const std::uint64_t bytes = flood_bytes();
    for (auto _ : st) {
        const Flow bare = bare_flood(p, bytes);
        ServerProcess& s = server();
        Client c(s.port(), s.token());
        c.create({"/bin/sh", "-c", flood_command(p, bytes)});
        StreamCheck check(p, bytes);
        std::uint64_t resyncs = 0;
        const double cpu0 = cpu_seconds(s.pid());
        const auto t0 = Clock::now();
        auto last = t0;
        c.send_bytes("\n");
        for (;;) {
            bool binary = false;
            std::string_view m = c.read(binary);
            if (binary) {
                check.feed(m);
                last = Clock::now();
                continue;
            }
            const Json j = Json::parse(m);
            if (j["type"] == "resync") ++resyncs;
            if (j["type"] == "exit") break;
        }
        const Flow served{seconds_since(t0, last), 0, check.received(), check.program_bytes(), check.wrong(),
                          check.complete()};
        report_flow(st, bare, served, cpu_seconds(s.pid()) - cpu0, bytes);
        st.counters["resyncs"] = static_cast<double>(resyncs);
        st.counters["program_bytes"] = static_cast<double>(served.program_bytes);
        st.counters["bare_program_bytes"] = static_cast<double>(bare.program_bytes);
        st.counters["wrong_bytes"] = static_cast<double>(served.wrong);
        if (bare.wrong || !bare.complete) st.SkipWithError("the bare reader did not get the program's output");
        if (served.wrong || !served.complete || resyncs) {
            std::fprintf(stderr, "%s: %llu of %llu program bytes in order, %llu bytes out of place, %llu resyncs\n",
                         p == Program::Seq ? "seq" : "yes", static_cast<unsigned long long>(served.program_bytes),
                         static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(served.wrong),
                         static_cast<unsigned long long>(resyncs));
            st.SkipWithError("the client did not get every byte in order");
        }
    }
}
BENCHMARK(BM_RawFlood)->ArgName("seq")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

struct GridFlow {
    double seconds = 0;
    double cpu = 0;
    std::uint64_t frame_bytes = 0;
    std::uint64_t frames = 0;
    std::uint64_t full_frames = 0;
};

// Reads frames after the program was started until `exit`, into `model`.
GridFlow read_grid(Client& c, vk::wire::GridModel& model, pid_t server_pid) {
    GridFlow g;
    const double cpu0 = cpu_seconds(server_pid);
    const auto t0 = Clock::now();
    auto last = t0;
    c.send_bytes("\n");
    for (;;) {
        bool binary = false;
        std::string_view m = c.read(binary);
        if (!binary) {
            if (Json::parse(m)["type"] == "exit") break;
            continue;
        }
        last = Clock::now();
        g.frame_bytes += m.size();
        ++g.frames;
        vk::wire::GridFrame f = vk::wire::decode_grid_frame(m);
        if (f.kind == vk::wire::FrameKind::Full) ++g.full_frames;
        model.apply(f);
    }
    g.seconds = seconds_since(t0, last);
    g.cpu = cpu_seconds(server_pid) - cpu0;
    return g;
}

bool screen_is(const vk::wire::GridModel& model, const std::vector<std::string>& expected) {
    if (model.screen().size() != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (trimmed(model.screen()[i].text()) != expected[i]) return false;
    return true;
}

// args: program (0 yes, 1 seq).
void BM_GridFlood(benchmark::State& st) {
    const Program p = st.range(0) ? Program::Seq : Program::Yes;
    const std::uint64_t bytes = flood_bytes();
    const std::vector<std::string> expected = last_screen(p, bytes);
    for (auto _ : st) {
        const Flow bare = bare_flood(p, bytes);
        ServerProcess& s = server();
        Client c(s.port(), s.token());
        vk::wire::GridModel model;
        model.resize_viewport(kCols, kRows);
        c.create({"/bin/sh", "-c", flood_command(p, bytes)}, &model);
        const GridFlow g = read_grid(c, model, s.pid());
        Flow served;
        served.seconds = g.seconds;
        report_flow(st, bare, served, g.cpu, bytes);
        // What a raw client would have been sent: the output with CR LF.
        st.counters["frame_bytes_per_raw_byte"] =
            static_cast<double>(g.frame_bytes) / static_cast<double>(bare.received);
        st.counters["frames"] = static_cast<double>(g.frames);
        st.counters["full_frames"] = static_cast<double>(g.full_frames);
        if (!screen_is(model, expected)) st.SkipWithError("the last screen is not the program's last lines");
    }
}
BENCHMARK(BM_GridFlood)->ArgName("seq")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

std::string self_path() {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

// East Asian text and emoji as agents and tools print them: Japanese,
// Chinese and Korean words, emoji alone, with a variation selector and
// joined, combining marks, ASCII between, some of it bold, underlined or in
// a palette colour. Lines of up to about 120 columns.
std::string wide_text() {
    // Words, emoji (with VS16, two joined by a ZWJ), an e with a combining
    // acute, ASCII; then attributes.
    static const char* const kText[] = {"日本語", "の", "テキスト",      "中文",           "한국어",    "😀",
                                        "👍",      "🎉",  "❤\xef\xb8\x8f", "👨\xe2\x80\x8d👩", "e\xcc\x81", " ",
                                        " ",      " ",  "abc",           "src/main.cpp",   ": ",        "42"};
    static const char* const kAttrs[] = {"\x1b[1m", "\x1b[4m", "\x1b[38;5;208m", "\x1b[32m", "\x1b[0m", "\x1b[0m"};
    std::mt19937 rng(4);
    std::string out;
    for (int line = 0; line < 300; ++line) {
        for (int i = 0; i < 30; ++i) {
            const std::size_t k = rng() % (std::size(kText) + std::size(kAttrs));
            out += k < std::size(kText) ? kText[k] : kAttrs[k - std::size(kText)];
        }
        out += "\x1b[0m\n";
    }
    return out;
}

// Appends the printf-formatted text (at most 63 bytes).
__attribute__((format(printf, 2, 3))) void append(std::string& out, const char* format, ...) {
    char buf[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    out += buf;
}

// A colour table as colour test programs print it: the 16 named
// foregrounds on the 8 named backgrounds, each attribute on each named
// colour, the greys of the 256-colour palette and a direct-colour gradient.
// Fewer than 255 attributes in all, so that a screen of it fits one frame's
// table of every kind.
std::string sgr_table() {
    std::string out;
    for (int fg : {30, 31, 32, 33, 34, 35, 36, 37, 90, 91, 92, 93, 94, 95, 96, 97}) {
        append(out, "%4dm ", fg);
        for (int bg = 40; bg <= 47; ++bg) append(out, "\x1b[%d;%dm gYw \x1b[0m ", fg, bg);
        out += "\n";
    }
    for (int attr : {1, 2, 3, 4, 7, 9}) {
        append(out, "%4dm ", attr);
        for (int fg = 30; fg <= 37; ++fg) append(out, "\x1b[%d;%dm text \x1b[0m", attr, fg);
        out += "\n";
    }
    for (int grey = 232; grey <= 255; ++grey) append(out, "\x1b[48;5;%dm%4d\x1b[0m", grey, grey);
    out += "\n";
    for (int x = 0; x < 32; ++x) append(out, "\x1b[48;2;%d;%d;%dm  ", x * 8, 255 - x * 8, 128);
    out += "\x1b[0m\n";
    return out;
}

// What the writer of small pieces writes: `seq` output, lines of 199 digits
// (a line number padded with zeros: each fills a 200-column row), wide text,
// a colour table, or a recorded program's output; the last three are played
// again from their start when they end.
class PieceSource {
public:
    explicit PieceSource(const std::string& source, std::uint64_t limit) : seq_(Program::Seq, limit) {
        if (source == "long_lines") {
            long_lines_ = true;
        } else if (source == "wide_text") {
            looped_ = wide_text();
        } else if (source == "sgr_table") {
            looped_ = sgr_table();
        } else if (source != "seq") {
            std::ifstream in(source, std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            looped_ = all.str();
            if (looped_.empty()) looped_ = "?";
        }
    }
    char next() {
        if (long_lines_) {
            if (at_ == line_.size()) {
                char buf[256];
                std::snprintf(buf, sizeof buf, "%0199llu\n", static_cast<unsigned long long>(++lines_));
                line_ = buf;
                at_ = 0;
            }
            return line_[at_++];
        }
        if (!looped_.empty()) return looped_[at_++ % looped_.size()];
        const char c = seq_.peek();
        seq_.advance();
        return c;
    }

private:
    ProgramOutput seq_;
    bool long_lines_ = false;
    std::string looped_;
    std::string line_;
    std::size_t at_ = 0;
    std::uint64_t lines_ = 0;
};

// The writer of small pieces: `piece` bytes of `source` (see PieceSource),
// one write every `interval_us`, `count` of them.
int write_pieces(std::size_t piece, long interval_us, std::uint64_t count, const std::string& source) {
    termios t{};
    if (::tcgetattr(0, &t) == 0) {
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(0, TCSANOW, &t);
    }
    (void)!::write(1, &kReady, 1);
    char go = 0;
    while (go != '\n' && ::read(0, &go, 1) == 1) {
    }
    PieceSource out(source, piece * count);
    std::string block(piece, ' ');
    const timespec pause{interval_us / 1000000, (interval_us % 1000000) * 1000};
    for (std::uint64_t i = 0; i < count; ++i) {
        for (char& c : block) c = out.next();
        (void)!::write(1, block.data(), block.size());
        ::nanosleep(&pause, nullptr);
    }
    return 0;
}

// What the grid-bytes benchmark plays: generated output, then the recorded
// programs.
const char* const kSources[] = {"seq",         "long_lines",   "wide_text", "sgr_table", "vim_draw",
                                "less_search", "shell_colors", "ls_color",  "progress",  "cjk_emoji"};
constexpr std::int64_t kFirstRecorded = 4;

std::string piece_source(std::int64_t index) {
    if (index < kFirstRecorded) return kSources[index];
    return std::string(VK_RECORDED_OUTPUT) + "/" + kSources[index] + ".bin";
}

// Reads the output of one run of the writer as a raw client: its bytes.
std::uint64_t raw_piece_bytes(const std::vector<std::string>& cmd) {
    ServerProcess& s = server();
    Client c(s.port(), s.token());
    c.create(cmd);
    c.send_bytes("\n");
    std::uint64_t bytes = 0;
    for (;;) {
        bool binary = false;
        std::string_view m = c.read(binary);
        if (binary) bytes += m.size();
        if (!binary && Json::parse(m)["type"] == "exit") return bytes;
    }
}

// Grid frame bytes against the raw bytes of the same output written in
// small pieces, in the same run: a grid client that reads only the frame
// kinds every reader knows (today's bytes), and one that takes scrolls. Both
// must end with the same screen. args: piece bytes, microseconds between
// pieces, pieces, source (an index of kSources).
void BM_GridPieces(benchmark::State& st) {
    const auto piece = static_cast<std::size_t>(st.range(0));
    const auto interval = st.range(1);
    const auto count = static_cast<std::uint64_t>(st.range(2));
    const std::string source = piece_source(st.range(3));
    const std::vector<std::string> cmd = {
        self_path(), "--write-pieces", std::to_string(piece), std::to_string(interval), std::to_string(count), source};
    st.SetLabel(kSources[st.range(3)]);
    for (auto _ : st) {
        ServerProcess& s = server();
        const std::uint64_t raw_bytes = raw_piece_bytes(cmd);
        GridFlow flows[2];
        vk::wire::GridModel models[2];
        for (int scroll = 0; scroll < 2; ++scroll) {
            Client c(s.port(), s.token());
            models[scroll].resize_viewport(kCols, kRows);
            c.create(cmd, &models[scroll], scroll == 1);
            flows[scroll] = read_grid(c, models[scroll], s.pid());
        }
        st.SetIterationTime(flows[1].seconds);
        st.counters["raw_bytes"] = static_cast<double>(raw_bytes);
        st.counters["plain_per_raw_byte"] = static_cast<double>(flows[0].frame_bytes) / static_cast<double>(raw_bytes);
        st.counters["scroll_per_raw_byte"] = static_cast<double>(flows[1].frame_bytes) / static_cast<double>(raw_bytes);
        st.counters["frames"] = static_cast<double>(flows[1].frames);
        st.counters["load1"] = load1();
        if (models[0].screen() != models[1].screen())
            st.SkipWithError("the client that takes scrolls ends with another screen");
    }
}
BENCHMARK(BM_GridPieces)
    ->ArgNames({"piece", "interval_us", "count", "source"})
    ->Args({64, 200, 20000, 0})
    ->Args({64, 1000, 4000, 0})
    ->Args({16, 2000, 2500, 0})
    ->Args({200, 5000, 1000, 1})
    ->Args({64, 1000, 400, 2})
    ->Args({64, 1000, 400, 3})
    ->Args({64, 1000, 400, 4})
    ->Args({64, 1000, 400, 5})
    ->Args({64, 1000, 400, 6})
    ->Args({64, 1000, 400, 7})
    ->Args({64, 1000, 400, 8})
    ->Args({64, 1000, 400, 9})
    // A piece more than kFrameGather after the last: a frame each, as a
    // program that prints a little at a time gets them.
    ->Args({64, 6000, 400, 2})
    ->Args({64, 6000, 400, 3})
    ->Args({64, 6000, 400, 4})
    ->Args({64, 6000, 400, 5})
    ->Args({64, 6000, 400, 6})
    ->Args({64, 6000, 400, 7})
    ->Args({64, 6000, 400, 8})
    ->Args({64, 6000, 400, 9})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Another client of the same server reading a session that never stops
// writing, for as long as it lives.
class Flooder {
public:
    Flooder() {
        ServerProcess& s = server();
        client_ = std::make_unique<Client>(s.port(), s.token());
        client_->create({"/bin/sh", "-c", std::string("stty -echo; printf ") + kReady + "; exec yes 0123456789abcdef"});
        reader_ = std::thread([this] {
            bool binary = false;
            while (!stop_) client_->read(binary);
        });
    }
    // The flood never pauses, so the reader sees the stop at once; the
    // client then kills its session.
    ~Flooder() {
        stop_ = true;
        reader_.join();
    }

private:
    std::unique_ptr<Client> client_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

constexpr const char* kCat = "stty raw -echo; printf R; exec cat";

// The value a share `q` of the sorted samples lies below.
double quantile(const std::vector<double>& sorted, double q) {
    return sorted[static_cast<std::size_t>(static_cast<double>(sorted.size()) * q)];
}

void report_latencies(benchmark::State& st, std::vector<double>& us, const char* prefix = "") {
    std::sort(us.begin(), us.end());
    st.counters[std::string(prefix) + "p50_us"] = quantile(us, 0.5);
    st.counters[std::string(prefix) + "p99_us"] = quantile(us, 0.99);
    st.counters["load1"] = load1();
}

// One byte to `cat` and back, in seconds.
double echo_once(const BarePty& pty) {
    char buf[256];
    const auto t0 = Clock::now();
    (void)!::write(pty.fd, "k", 1);
    for (bool echoed = false; !echoed;) {
        pty.wait_readable(-1);
        const ssize_t n = ::read(pty.fd, buf, sizeof buf);
        echoed = n > 0 && std::memchr(buf, 'k', static_cast<std::size_t>(n));
    }
    return seconds_since(t0, Clock::now());
}

// The least any server in between adds to an echo: a thread that reads a
// loopback TCP socket and writes the PTY, and one that reads the PTY and
// writes the socket, each blocked until it has something to pass on, with no
// protocol and no other work. A peer measured in the same run as the server.
class Relay {
public:
    Relay() : pty_(kCat) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("relay: no listener");
        client_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("relay: no connection");
        served_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        const int one = 1;
        ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(served_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        in_ = std::thread([this] { pass(served_, pty_.fd); });
        out_ = std::thread([this] { pass(pty_.fd, served_); });
    }
    ~Relay() {
        // The socket's end stops one thread, the program's the other.
        ::shutdown(client_, SHUT_RDWR);
        ::shutdown(served_, SHUT_RDWR);
        ::kill(pty_.pid, SIGKILL);
        in_.join();
        out_.join();
        ::close(client_);
        ::close(served_);
    }
    double echo_once() const {
        char buf[256];
        const auto t0 = Clock::now();
        (void)!::write(client_, "k", 1);
        for (bool echoed = false; !echoed;) {
            const ssize_t n = ::read(client_, buf, sizeof buf);
            if (n <= 0) throw std::runtime_error("relay: connection lost");
            echoed = std::memchr(buf, 'k', static_cast<std::size_t>(n)) != nullptr;
        }
        return seconds_since(t0, Clock::now());
    }

private:
    static void pass(int from, int to) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(from, buf, sizeof buf);
            if (n <= 0) return;
            if (::write(to, buf, static_cast<std::size_t>(n)) != n) return;
        }
    }

    BarePty pty_;
    int client_ = -1;
    int served_ = -1;
    std::thread in_, out_;
};

double echo_once(Client& c, bool grid) {
    const auto t0 = Clock::now();
    c.send_bytes("k");
    for (bool echoed = false; !echoed;) {
        bool binary = false;
        std::string_view m = c.read(binary);
        // In grid mode cat's echo is the only thing that changes the screen.
        echoed = binary && (grid || m.find('k') != std::string_view::npos);
    }
    return seconds_since(t0, Clock::now());
}

// One byte to `cat` and back. args: path (0 bare PTY, 1 raw attachment, 2
// grid attachment, 3 grid attachment that takes scrolls), flood (1: another session of the server floods its
// client meanwhile).
void BM_KeystrokeEcho(benchmark::State& st) {
    const int path = static_cast<int>(st.range(0));
    std::optional<Flooder> flood;
    try {
        if (st.range(1)) flood.emplace();
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
        for (auto _ : st) {
        }
        return;
    }
    std::vector<double> us;
    auto time_echo = [&](auto&& once) {
        for (auto _ : st) {
            const double dt = once();
            st.SetIterationTime(dt);
            us.push_back(dt * 1e6);
        }
    };
    if (path == 0) {
        BarePty pty(kCat);
        time_echo([&] { return echo_once(pty); });
    } else {
        ServerProcess& s = server();
        Client c(s.port(), s.token());
        vk::wire::GridModel model;
        model.resize_viewport(kCols, kRows);
        c.create({"/bin/sh", "-c", kCat}, path >= 2 ? &model : nullptr, path == 3);
        time_echo([&] { return echo_once(c, path >= 2); });
    }
    report_latencies(st, us);
}
BENCHMARK(BM_KeystrokeEcho)
    ->ArgNames({"path", "flood"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The median of each path's echo times, taken in rounds that time one echo
// of every path in turn (the order rotating), so that a change of the
// machine's load reaches all of them alike.
struct IdleRound {
    double bare = 0, relay = 0, raw = 0, grid = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return quantile(v, 0.5);
}

IdleRound idle_round(const BarePty& bare, const Relay& relay, Client& raw, Client& grid, std::size_t samples) {
    constexpr std::size_t kPaths = 4;
    std::vector<double> times[kPaths];
    for (std::size_t i = 0; i < samples; ++i) {
        for (std::size_t k = 0; k < kPaths; ++k) {
            const std::size_t path = (i + k) % kPaths;
            double dt = 0;
            switch (path) {
                case 0: dt = echo_once(bare); break;
                case 1: dt = relay.echo_once(); break;
                case 2: dt = echo_once(raw, false); break;
                default: dt = echo_once(grid, true); break;
            }
            times[path].push_back(dt * 1e6);
        }
    }
    return {median(times[0]), median(times[1]), median(times[2]), median(times[3])};
}

// Idle echo of a bare PTY, the relay, a raw and a grid attachment,
// interleaved: the median over repetitions of each repetition's median, and
// the ratios of those to the bare one and to the relay's.
void BM_IdleEcho(benchmark::State& st) {
    const std::size_t reps = std::max<std::uint64_t>(1, env_number("VK_ECHO_REPS", 9));
    const std::size_t samples = std::max<std::uint64_t>(1, env_number("VK_ECHO_SAMPLES", 300));
    ServerProcess& s = server();
    BarePty bare(kCat);
    Relay relay;
    Client raw(s.port(), s.token());
    raw.create({"/bin/sh", "-c", kCat});
    Client grid(s.port(), s.token());
    vk::wire::GridModel model;
    model.resize_viewport(kCols, kRows);
    grid.create({"/bin/sh", "-c", kCat}, &model);
    for (auto _ : st) {
        const auto t0 = Clock::now();
        std::vector<double> b, l, r, g;
        for (std::size_t i = 0; i < reps; ++i) {
            const IdleRound round = idle_round(bare, relay, raw, grid, samples);
            b.push_back(round.bare);
            l.push_back(round.relay);
            r.push_back(round.raw);
            g.push_back(round.grid);
        }
        st.SetIterationTime(seconds_since(t0, Clock::now()));
        st.counters["bare_p50_us"] = median(b);
        st.counters["relay_p50_us"] = median(l);
        st.counters["raw_p50_us"] = median(r);
        st.counters["grid_p50_us"] = median(g);
        st.counters["relay_ratio"] = median(l) / median(b);
        st.counters["raw_ratio"] = median(r) / median(b);
        st.counters["grid_ratio"] = median(g) / median(b);
        st.counters["raw_per_relay"] = median(r) / median(l);
        st.counters["grid_per_relay"] = median(g) / median(l);
        // The server's context switches per echo, each path on its own
        // (threads that exit meanwhile are not counted: none do here).
        const auto per_key = [&](Client& c, bool in_grid, const char* name) {
            const Switches before = context_switches(s.pid());
            for (std::size_t i = 0; i < samples; ++i) echo_once(c, in_grid);
            const Switches d = context_switches(s.pid()) - before;
            const double n = static_cast<double>(samples);
            st.counters[std::string(name) + "_switches_per_key"] = d.total() / n;
            st.counters[std::string(name) + "_reader_switches_per_key"] = d.readers / n;
        };
        per_key(raw, false, "raw");
        per_key(grid, true, "grid");
        st.counters["load1"] = load1();
    }
}
BENCHMARK(BM_IdleEcho)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr int kFleet = 32;
constexpr auto kEchoEvery = std::chrono::milliseconds(50);
const std::string kEndlessYes = std::string("stty -echo; printf ") + kReady + "; read go; exec yes";

// What the readers of a fleet got: every byte checked against `yes`.
struct FleetFlow {
    std::uint64_t received = 0;
    std::uint64_t wrong = 0;
    std::uint64_t resyncs = 0;
    double seconds = 0;

    FleetFlow& operator+=(const FleetFlow& o) {
        received += o.received;
        wrong += o.wrong;
        resyncs += o.resyncs;
        seconds += o.seconds;
        return *this;
    }
};

// Reads one flooding session on a thread of its own until stopped, checking
// every byte. `read_some` feeds the check and counts resyncs.
class FleetReader {
public:
    template <class ReadSome>
    explicit FleetReader(ReadSome read_some)
        : thread_([this, read_some]() mutable {
              while (!stop_) read_some(check_, resyncs_, started_);
          }) {}
    ~FleetReader() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool started() const { return started_; }
    void add_to(FleetFlow& f) const {
        f.received += check_.received();
        f.wrong += check_.wrong();
        f.resyncs += resyncs_;
    }

private:
    StreamCheck check_{Program::Yes, UINT64_MAX};
    std::uint64_t resyncs_ = 0;
    std::atomic<bool> started_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Once start() has returned with every reader given output, `sample()`
// times the echoes; stop() then ends the readers and tells what they got.
FleetFlow run_fleet(const std::function<void()>& start, const std::function<void()>& sample,
                    const std::function<FleetFlow()>& stop) {
    start();
    const auto t0 = Clock::now();
    sample();
    const double seconds = seconds_since(t0, Clock::now());
    FleetFlow f = stop();
    f.seconds = seconds;
    return f;
}

// An echo every 50 ms, `samples` of them, in microseconds.
template <class Echo>
std::vector<double> time_echoes(Echo echo, std::size_t samples) {
    std::vector<double> us;
    auto next = Clock::now();
    for (std::size_t i = 0; i < samples; ++i) {
        std::this_thread::sleep_until(next);
        next += kEchoEvery;
        us.push_back(echo() * 1e6);
    }
    return us;
}

void wait_started(const std::vector<std::unique_ptr<FleetReader>>& readers) {
    for (const auto& r : readers)
        while (!r->started()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FleetFlow stop_readers(std::vector<std::unique_ptr<FleetReader>>& readers) {
    FleetFlow f;
    for (auto& r : readers) r->stop();
    for (const auto& r : readers) r->add_to(f);
    return f;
}

// The bare fleet's readers and its echo share this process, as one program
// reading 33 PTYs would hold them all.
FleetFlow bare_fleet(std::size_t samples, std::vector<double>& us) {
    std::vector<std::unique_ptr<BarePty>> floods;
    for (int i = 0; i < kFleet; ++i) floods.push_back(std::make_unique<BarePty>(kEndlessYes));
    BarePty interactive(kCat);
    std::vector<std::unique_ptr<FleetReader>> readers;
    for (auto& p : floods) {
        readers.push_back(
            std::make_unique<FleetReader>([&pty = *p, buf = std::vector<char>(65536)](
                                              StreamCheck& check, std::uint64_t&, std::atomic<bool>& started) mutable {
                if (!pty.wait_readable(100)) return;
                const ssize_t n = ::read(pty.fd, buf.data(), buf.size());
                if (n <= 0) return;
                check.feed({buf.data(), static_cast<std::size_t>(n)});
                started = true;
            }));
    }
    auto start = [&] {
        for (auto& p : floods) (void)!::write(p->fd, "\n", 1);
        wait_started(readers);
    };
    return run_fleet(
        start, [&] { us = time_echoes([&] { return echo_once(interactive); }, samples); },
        [&] { return stop_readers(readers); });
}

// The timed client of a served fleet, run by this program in a process and
// session of its own (see EchoClient). It creates a `cat` session, says
// "ready", and after "go" prints the time of each echo in microseconds, then
// "done".
int fleet_echo(std::uint16_t port, const std::string& token, bool grid, std::size_t samples) {
    Client interactive(port, token);
    vk::wire::GridModel model;
    model.resize_viewport(kCols, kRows);
    interactive.create({"/bin/sh", "-c", kCat}, grid ? &model : nullptr);
    std::cout << "ready" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line) || line != "go") return 1;
    for (double us : time_echoes([&] { return echo_once(interactive, grid); }, samples)) std::cout << us << '\n';
    std::cout << "done" << std::endl;
    return 0;
}

// The timed client of a served fleet in a process and session of its own,
// as the user's own client is apart from the other clients. In this process
// it would share a scheduling group with the 32 readers that check the
// floods, and its echoes would wait for them as well as for the server.
class EchoClient {
public:
    EchoClient(std::uint16_t port, const std::string& token, bool grid, std::size_t samples) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("echo: no pipes");
        const std::string self = self_path(), port_text = std::to_string(port), count = std::to_string(samples);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::setsid();
            ::execl(self.c_str(), self.c_str(), "--fleet-echo", port_text.c_str(), token.c_str(), grid ? "grid" : "raw",
                    count.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = ::fdopen(out[0], "r");
        if (next_line() != "ready") throw std::runtime_error("echo: the timed client did not start");
    }
    // The end of its input stops the process wherever it is.
    ~EchoClient() {
        if (to_ >= 0) ::close(to_);
        if (from_) std::fclose(from_);
        ::waitpid(pid_, nullptr, 0);
    }
    std::vector<double> time() {
        if (::write(to_, "go\n", 3) != 3) throw std::runtime_error("echo: the timed client is gone");
        std::vector<double> us;
        for (std::string line = next_line(); line != "done"; line = next_line()) {
            if (line.empty()) throw std::runtime_error("echo: the timed client stopped");
            us.push_back(std::strtod(line.c_str(), nullptr));
        }
        return us;
    }

private:
    std::string next_line() {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, from_)) return {};
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        return l;
    }

    pid_t pid_ = -1;
    int to_ = -1;
    std::FILE* from_ = nullptr;
};

// Reads one flooding client as a fleet reader does: every byte checked,
// resyncs counted.
auto fleet_client_read(Client& client) {
    return [&client](StreamCheck& check, std::uint64_t& resyncs, std::atomic<bool>& started) {
        bool binary = false;
        std::string_view m = client.read(binary);
        if (binary) {
            check.feed(m);
            started = true;
        } else if (Json::parse(m)["type"] == "resync") {
            ++resyncs;
        }
    };
}

// The 32 flooding clients share this process with the server's group, as
// before: a server apart from them reads the floods faster than 32 checking
// readers in one group take them, and they fall behind the ring.
FleetFlow served_fleet(bool grid, std::size_t samples, std::vector<double>& us) {
    ServerProcess& s = server();
    std::vector<std::unique_ptr<Client>> floods;
    for (int i = 0; i < kFleet; ++i) {
        floods.push_back(std::make_unique<Client>(s.port(), s.token()));
        floods.back()->create({"/bin/sh", "-c", kEndlessYes});
    }
    EchoClient interactive(s.port(), s.token(), grid, samples);
    std::vector<std::unique_ptr<FleetReader>> readers;
    auto start = [&] {
        // Sent before any reader runs: a client is read and written by one
        // thread at a time.
        for (auto& c : floods) c->send_bytes("\n");
        for (auto& c : floods) readers.push_back(std::make_unique<FleetReader>(fleet_client_read(*c)));
        wait_started(readers);
    };
    FleetFlow f = run_fleet(
        start, [&] { us = interactive.time(); }, [&] { return stop_readers(readers); });
    // The readers are gone: the sessions are killed with the flood still
    // running, which no reader waits for.
    readers.clear();
    return f;
}

// 32 sessions flood their clients, each checking every byte, while the echo
// of a 33rd is timed every 50 ms; the same with bare PTY readers in the same
// run. args: the 33rd's path (1 raw, 2 grid).
void BM_FleetEcho(benchmark::State& st) {
    const bool grid = st.range(0) == 2;
    const std::size_t samples = env_number("VK_FLEET_SAMPLES", 200);
    const std::size_t reps = std::max<std::uint64_t>(1, env_number("VK_FLEET_REPS", 3));
    for (auto _ : st) {
        // Each repetition's bare and served fleets run back to back, so a
        // ratio compares two neighbouring stretches of the machine's load.
        std::vector<double> bare_p50, bare_p99, p50, p99, p50_ratio, p99_ratio;
        // Every repetition's samples together: a tail seen in one of them
        // then counts by how often it comes, not by which run it fell in.
        std::vector<double> all_bare, all_served;
        FleetFlow bare, served;
        for (std::size_t i = 0; i < reps; ++i) {
            std::vector<double> bare_us, us;
            FleetFlow b, f;
            try {
                b = bare_fleet(samples, bare_us);
                f = served_fleet(grid, samples, us);
            } catch (const std::exception& e) {
                st.SkipWithError(e.what());
                return;
            }
            all_bare.insert(all_bare.end(), bare_us.begin(), bare_us.end());
            all_served.insert(all_served.end(), us.begin(), us.end());
            std::sort(bare_us.begin(), bare_us.end());
            std::sort(us.begin(), us.end());
            bare_p50.push_back(quantile(bare_us, 0.5));
            bare_p99.push_back(quantile(bare_us, 0.99));
            p50.push_back(quantile(us, 0.5));
            p99.push_back(quantile(us, 0.99));
            p50_ratio.push_back(p50.back() / bare_p50.back());
            p99_ratio.push_back(p99.back() / bare_p99.back());
            bare += b;
            served += f;
        }
        st.SetIterationTime(served.seconds);
        st.counters["bare_p50_us"] = median(bare_p50);
        st.counters["bare_p99_us"] = median(bare_p99);
        st.counters["p50_us"] = median(p50);
        st.counters["p99_us"] = median(p99);
        st.counters["p50_ratio"] = median(p50_ratio);
        st.counters["p99_ratio"] = median(p99_ratio);
        st.counters["p99_ratio_max"] = *std::max_element(p99_ratio.begin(), p99_ratio.end());
        std::sort(all_bare.begin(), all_bare.end());
        std::sort(all_served.begin(), all_served.end());
        st.counters["pooled_bare_p99_us"] = quantile(all_bare, 0.99);
        st.counters["pooled_p99_us"] = quantile(all_served, 0.99);
        st.counters["pooled_p90_ratio"] = quantile(all_served, 0.9) / quantile(all_bare, 0.9);
        st.counters["pooled_p99_ratio"] = quantile(all_served, 0.99) / quantile(all_bare, 0.99);
        st.counters["load1"] = load1();
        st.counters["flood_MBps"] = static_cast<double>(served.received) / served.seconds / 1e6;
        st.counters["bare_flood_MBps"] = static_cast<double>(bare.received) / bare.seconds / 1e6;
        st.counters["resyncs"] = static_cast<double>(served.resyncs);
        st.counters["wrong_bytes"] = static_cast<double>(served.wrong);
        if (bare.wrong) st.SkipWithError("a bare reader did not get the program's output");
        if (served.wrong || served.resyncs) {
            std::fprintf(stderr, "fleet: %llu bytes out of place, %llu resyncs\n",
                         static_cast<unsigned long long>(served.wrong),
                         static_cast<unsigned long long>(served.resyncs));
            st.SkipWithError("a flooding client did not get every byte in order");
        }
    }
}
BENCHMARK(BM_FleetEcho)->ArgName("path")->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Busy loops in processes of their own, for figures under load.
class Load {
public:
    explicit Load(std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile std::uint64_t x = 0;
                for (;;) x = x + 1;
            }
            pids_.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t p : pids_) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> pids_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--fleet-echo")
        return fleet_echo(static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10)), argv[3],
                          std::string(argv[4]) == "grid", std::strtoull(argv[5], nullptr, 10));
    if (argc == 6 && std::string(argv[1]) == "--write-pieces")
        return write_pieces(std::strtoul(argv[2], nullptr, 10), std::strtol(argv[3], nullptr, 10),
                            std::strtoull(argv[4], nullptr, 10), argv[5]);
    Load load(env_number("VK_BENCH_LOAD", 0));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
