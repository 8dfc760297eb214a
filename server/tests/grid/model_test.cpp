#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "base/channels/broadcast.h"
#include "frame_reader.h"
#include "session/grid/grid_state.h"
#include "test_util.h"

namespace vk::grid::test {
namespace {

using session::grid::GridFramePtr;
using session::grid::GridState;

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(VK_ENGINE_FIXTURES) + "/" + name + ".bin", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Drives a grid the way the session's reader thread does (feed on a clock
// the test moves; frames held back while output keeps coming go out with a
// flush) and checks after every frame that each client applying the frames
// sees the engine's screen, as a fresh full frame would show it. Clients
// come in pairs, one reading only the kinds every reader knows and one that
// takes scrolled-rows frames; a second pair attaches now and then with a
// snapshot, also while a frame is held back, and follows the same broadcast
// frames from there.
class Watch {
public:
    Watch(std::uint16_t cols, std::uint16_t rows)
        : grid_(quiet_grid(cols, rows, 200)),
          scrolls_(*grid_),
          sender_(channels::broadcast<GridFramePtr>(1 << 12)),
          receiver_(sender_.subscribe()) {
        for (Client& c : clients_) c.model.rows = rows;
        clients_[1].scroll = clients_[3].scroll = true;
        clients_[0].attached = clients_[1].attached = true;
    }

    // `step`: the time since the last feed.
    void feed(std::string_view bytes, std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
        now_ += step;
        if (held_ && now_ >= *held_) {
            grid_->flush(sender_, *held_);
            held_.reset();
        }
        held_ = grid_->feed(at_, bytes, false, sender_, false, now_);
        at_ += bytes.size();
        deliver();
    }
    void resize(std::uint16_t cols, std::uint16_t rows) {
        grid_->resize(cols, rows, sender_);
        held_.reset();
        for (Client& c : clients_) c.model.resize(cols, rows);
        deliver();
    }
    void attach_second() {
        for (Client* c : {&clients_[2], &clients_[3]}) {
            const GridFramePtr f = grid_->snapshot();
            c->model = Model{};
            c->model.rows = grid_->rows();
            c->model.apply(decode(f->bytes));
            c->attached = true;
            check(*c, "snapshot");
        }
    }
    void finish() {
        if (held_) grid_->flush(sender_, *held_);
        held_.reset();
        deliver();
    }
    int frames() const { return frames_; }
    int scrolled_frames() const { return scrolled_frames_; }
    // Rows sent to the scrolling clients without their wide cells' spacers,
    // and of those the rows with wide cells told by their characters.
    int spacer_rows() const { return spacer_rows_; }
    int wide_by_text_rows() const { return wide_by_text_rows_; }
    // Rows sent to the scrolling clients from a column past 0 on.
    int tail_rows() const { return tail_rows_; }

private:
    struct Client {
        Model model;
        bool scroll = false;
        bool attached = false;
    };

    void deliver() {
        GridFramePtr f;
        while (receiver_.try_recv(f).value()) {
            ++frames_;
            const Frame plain = decode(f->bytes);
            const Frame scrolled = f->scrolled.empty() ? plain : decode(f->scrolled);
            if (scrolled.scroll.count > 0) ++scrolled_frames_;
            for (const Row& r : scrolled.rows) {
                spacer_rows_ += r.wide_spacers;
                wide_by_text_rows_ += r.wide_by_text;
                tail_rows_ += r.start_column > 0;
            }
            for (Client& c : clients_)
                if (c.attached) c.model.apply(c.scroll ? scrolled : plain);
        }
        // While a frame is held back the clients are behind the engine.
        if (held_) return;
        for (const Client& c : clients_)
            if (c.attached) check(c, "after a frame");
    }
    void check(const Client& c, const char* when) {
        const auto diff = difference(c.model, grid_->terminal());
        ASSERT_FALSE(diff) << (c.scroll ? "scrolling " : "plain ") << "client " << when << " " << frames_ << ": "
                           << *diff;
    }

    std::unique_ptr<GridState> grid_;
    const GridState::ScrollWatch scrolls_;
    session::grid::FrameSender sender_;
    channels::BroadcastReceiver<GridFramePtr> receiver_;
    Client clients_[4];
    session::grid::FrameClock::time_point now_ = session::grid::FrameClock::now();
    std::optional<session::grid::FrameClock::time_point> held_;
    std::uint64_t at_ = 0;
    int frames_ = 0;
    int scrolled_frames_ = 0;
    int spacer_rows_ = 0;
    int wide_by_text_rows_ = 0;
    int tail_rows_ = 0;
};

class FixtureModel : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureModel, ClientModelFollowsTheEngineFrameByFrame) {
    const std::string bytes = read_fixture(GetParam());
    ASSERT_FALSE(bytes.empty());
    int spacer_rows = 0, wide_by_text_rows = 0;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 rng(seed);
        Watch w(80, 24);
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t n = std::uniform_int_distribution<std::size_t>(1, seed == 1 ? 16 : 700)(rng);
            w.feed(std::string_view(bytes).substr(at, n), std::chrono::milliseconds(rng() % 8));
            at += n;
            if (rng() % 40 == 0) w.attach_second();
            if (seed == 3 && rng() % 97 == 0) w.resize(static_cast<std::uint16_t>(60 + rng() % 40), 24);
            if (HasFatalFailure()) return;
        }
        w.finish();
        EXPECT_GT(w.frames(), 0);
        spacer_rows += w.spacer_rows();
        wide_by_text_rows += w.wide_by_text_rows();
    }
    if (std::string_view(GetParam()) == "cjk_emoji") {
        EXPECT_GT(spacer_rows, 0);
        EXPECT_GT(wide_by_text_rows, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, FixtureModel,
                         ::testing::Values("vim_draw", "vim_quit", "less_search", "shell_colors", "ls_color",
                                           "progress", "cjk_emoji"));

// Output made of the pieces that move rows around: scrolling regions, line
// and character insertion, erasures, the alternate screen, wide characters
// and combining marks, wrapping and resizes. Each seed is a run of its own;
// the sanitizers make every run many times dearer, so their build runs the
// first few seeds and scripts/fuzz.sh runs them all in a plain build.

TEST(RandomModel, ClientModelFollowsTheEngineThroughRandomOutput) {
    static const char* const kPieces[] = {
        "hello", "\xe4\xb8\x96\xe7\x95\x8c", "e\xcc\x81", "\r\n", "\n", "\r", "\t", "\b",
        "\x1b[H", "\x1b[5;3H", "\x1b[24;80H", "\x1b[A", "\x1b[2B", "\x1b[3C", "\x1b[D",
        "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[J", "\x1b[1J", "\x1b[2J", "\x1b[3J",
        "\x1b[2L", "\x1b[M", "\x1b[3@", "\x1b[2P", "\x1b[4X", "\x1b[S", "\x1b[2T",
        "\x1b[3;10r", "\x1b[r", "\x1bM", "\x1b" "D", "\x1b" "E", "\x1b" "7", "\x1b" "8",
        "\x1b[1;31m", "\x1b[0m", "\x1b[7m", "\x1b[38;5;200m", "\x1b[48;2;1;2;3m", "\x1b[4:3;58;5;9m",
        "\x1b[?1049h", "\x1b[?1049l", "\x1b[?25l", "\x1b[?25h", "\x1b[?7l", "\x1b[?7h", "\x1b[?2004h",
        "\x1b[5 q", "\x1b[?2026h", "\x1b[?2026l", "\x1b[4h", "\x1b[4l",
        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
    };
    constexpr std::size_t kCount = sizeof kPieces / sizeof kPieces[0];
    for (unsigned seed = 1; seed <= VK_RANDOM_MODEL_SEEDS; ++seed) {
        std::mt19937 rng(seed);
        Watch w(80, 24);
        for (int step = 0; step < 400; ++step) {
            std::string chunk;
            const int pieces = 1 + static_cast<int>(rng() % 8);
            for (int i = 0; i < pieces; ++i) chunk += kPieces[rng() % kCount];
            w.feed(chunk, std::chrono::milliseconds(rng() % 8));
            if (rng() % 50 == 0)
                w.resize(static_cast<std::uint16_t>(20 + rng() % 100), static_cast<std::uint16_t>(5 + rng() % 30));
            if (rng() % 60 == 0) w.attach_second();
            if (HasFatalFailure()) {
                ADD_FAILURE() << "seed " << seed << " step " << step;
                return;
            }
        }
        w.finish();
        if (HasFatalFailure()) return;
    }
}

// Output that scrolls in small pieces, in a region between fixed lines too,
// as logs and agents write it: the clients that take scrolls are sent
// scrolled-rows frames, and every client still sees the engine's screen.
TEST(ScrollingModel, LineByLineOutputIsSentAsScrollsThatKeepEveryClientRight) {
    struct Case {
        const char* name;
        std::string setup;
        std::string line;  // written again and again, numbered
        bool scrolls_up = true;
    };
    const Case cases[] = {
        {"whole screen", "", "line\r\n"},
        {"long lines that wrap", "", std::string(130, 'w') + "\r\n"},
        {"region under a header and above a footer", "head\x1b[24;1Hfoot\x1b[2;23r\x1b[23;1H", "log\r\n"},
        {"reverse index at the top of a region", "\x1b[3;20r", "\x1b[3;1H\x1bMnew", false},
        {"pieces cut anywhere", "", "a piece of a longer line\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(7);
        Watch w(80, 24);
        w.feed(c.setup);
        std::string out;
        for (int i = 0; i < 300; ++i) out += std::to_string(i) + " " + c.line;
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t n = 1 + rng() % 40;
            w.feed(std::string_view(out).substr(at, n), std::chrono::milliseconds(rng() % 4));
            at += n;
            if (rng() % 30 == 0) w.attach_second();
            if (HasFatalFailure()) return;
        }
        w.finish();
        if (HasFatalFailure()) return;
        if (c.scrolls_up) {
            EXPECT_GT(w.scrolled_frames(), w.frames() / 4);
            // A line cut short by a frame goes on from where it stopped.
            EXPECT_GT(w.tail_rows(), w.frames() / 4);
        }
    }
}

}  // namespace
}  // namespace vk::grid::test
