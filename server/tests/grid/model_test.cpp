#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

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

// Drives a grid the way the session does (feed, then a damage frame for the
// watchers) and checks after every frame that a client applying the frames
// sees the engine's screen. A second client attaches now and then with a
// snapshot and follows the same broadcast frames from there.
class Watch {
public:
    Watch(std::uint16_t cols, std::uint16_t rows) : grid_(quiet_grid(cols, rows, 200)) {
        first_.rows = rows;
        second_.rows = rows;
    }

    void feed(std::string_view bytes) {
        grid_->advance(bytes);
        deliver();
    }
    void resize(std::uint16_t cols, std::uint16_t rows) {
        grid_->resize(cols, rows);
        first_.rows = rows;
        second_.rows = rows;
        deliver();
    }
    void attach_second() {
        const GridFramePtr f = grid_->snapshot();
        second_ = Model{};
        second_.rows = grid_->rows();
        second_.apply(decode(f->bytes));
        second_attached_ = true;
        check(second_, "snapshot");
    }
    const GridState& grid() const { return *grid_; }
    int frames() const { return frames_; }

private:
    void deliver() {
        const GridFramePtr f = grid_->damage_frame();
        if (!f) {
            check(first_, "no frame");
            return;
        }
        ++frames_;
        const Frame frame = decode(f->bytes);
        first_.apply(frame);
        check(first_, "first client");
        if (second_attached_) {
            second_.apply(frame);
            check(second_, "second client");
        }
    }
    void check(const Model& m, const char* who) {
        const auto diff = difference(m, grid_->terminal());
        ASSERT_FALSE(diff) << who << " after " << frames_ << " frames: " << *diff;
    }

    std::unique_ptr<GridState> grid_;
    Model first_, second_;
    bool second_attached_ = false;
    int frames_ = 0;
};

class FixtureModel : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureModel, ClientModelFollowsTheEngineFrameByFrame) {
    const std::string bytes = read_fixture(GetParam());
    ASSERT_FALSE(bytes.empty());
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 rng(seed);
        Watch w(80, 24);
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t n = std::uniform_int_distribution<std::size_t>(1, seed == 1 ? 16 : 700)(rng);
            w.feed(std::string_view(bytes).substr(at, n));
            at += n;
            if (rng() % 40 == 0) w.attach_second();
            if (seed == 3 && rng() % 97 == 0) w.resize(static_cast<std::uint16_t>(60 + rng() % 40), 24);
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(w.frames(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Recorded, FixtureModel,
                         ::testing::Values("vim_draw", "vim_quit", "less_search", "shell_colors", "ls_color",
                                           "progress", "cjk_emoji"));

// Output made of the pieces that move rows around: scrolling regions, line
// and character insertion, erasures, the alternate screen, wide characters
// and combining marks, wrapping and resizes.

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
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        Watch w(80, 24);
        for (int step = 0; step < 400; ++step) {
            std::string chunk;
            const int pieces = 1 + static_cast<int>(rng() % 8);
            for (int i = 0; i < pieces; ++i) chunk += kPieces[rng() % kCount];
            w.feed(chunk);
            if (rng() % 50 == 0)
                w.resize(static_cast<std::uint16_t>(20 + rng() % 100), static_cast<std::uint16_t>(5 + rng() % 30));
            if (rng() % 60 == 0) w.attach_second();
            if (HasFatalFailure()) {
                ADD_FAILURE() << "seed " << seed << " step " << step;
                return;
            }
        }
    }
}

}  // namespace
}  // namespace vk::grid::test
