/*
 * Runs real programs in a pty session and checks the grid frames the session broadcasts against
 * its raw output. FrameChecker holds two screens: a model built from frames, and a reference
 * terminal fed the output bytes up to each frame's position. The two are compared after each frame
 * applied. The test types into vim and waits for text on the model's screen before going on, once
 * with lazy grids and once with eager ones.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "frame_reader.h"
#include "session/grid/grid_state.h"
#include "session/pty.h"
#include "session/pty_session.h"
#include "support/temp_dir.h"

namespace vk::grid::test {
namespace {

using namespace std::chrono_literals;
using session::GridFramePtr;
using session::PtySession;
using Clock = std::chrono::steady_clock;

// Returns null when either the pty or the session cannot be started. argv needs at least the
// program's name, as front() is read unchecked.
std::shared_ptr<PtySession> spawn(const std::vector<std::string>& argv, const std::string& cwd, bool lazy) {
    session::pty::SpawnRequest req;
    req.program = argv.front();
    req.args.assign(argv.begin() + 1, argv.end());
    req.cwd = cwd;
    auto handles = session::pty::spawn(req);
    if (!handles) return nullptr;
    session::SessionMeta meta;
    meta.pid = handles->pid;
    auto s = PtySession::spawn(session::SessionId::random(), std::move(*handles), meta, 1 << 20,
                               session::GridSettings{true, lazy, 2000});
    return s ? *s : nullptr;
}

// Follows one session as a grid client does and, for every frame, rebuilds
// the screen the frame stands for from the raw output up to its position in
// a terminal of its own: the client's model must equal it after each frame.
class FrameChecker {
public:
    // Subscribes to the output before copying what is already there, so no bytes fall between the
    // two; overlap is trimmed in feed_reference. Frames are likewise subscribed to before the
    // snapshot, and apply drops those the snapshot already covers.
    explicit FrameChecker(PtySession& s) : session_(s), reference_(vt::TerminalConfig{80, 24, 2000}) {
        output_ = s.subscribe_output();
        raw_ = s.snapshot_since(0).bytes;
        grid_ = s.ensure_grid();
        frames_ = s.subscribe_grid();
        model_.rows = 24;
        // Frames are built only once someone watches: the first one is full.
        apply(grid_->snapshot());
    }

    // Takes every frame that comes within `wait`; false on a mismatch.
    bool pump(std::chrono::milliseconds wait) {
        GridFramePtr f;
        // Only this first receive waits; the loop then drains what is queued. No frame at all
        // within the wait still counts as success.
        channels::Received r = frames_.recv_for(f, wait);
        while (!r.empty() && !r.closed()) {
            // Missed frames cannot be replayed, so a full snapshot takes their place.
            if (r.lagged()) f = grid_->snapshot();
            if (!apply(f)) return false;
            r = frames_.try_recv(f);
        }
        return true;
    }
    bool pump_until(const std::string& needle, std::chrono::milliseconds deadline = 30s) {
        const auto end = Clock::now() + deadline;
        // The screen is looked at before pumping, so text already shown succeeds at once. False
        // means either the deadline or a mismatch, and a mismatch has by then recorded its own
        // failure.
        while (screen_text().find(needle) == std::string::npos) {
            if (Clock::now() >= end) return false;
            if (!pump(50ms)) return false;
        }
        return true;
    }
    std::string screen_text() const {
        std::string out;
        for (const ModelLine& l : model_.screen) out += l.text + "\n";
        return out;
    }
    int frames() const { return frames_seen_; }

private:
    bool apply(const GridFramePtr& f) {
        // Must come before the position check, because an outdated frame may also carry an earlier
        // output position.
        if (f->seq <= model_.last_seq) return true;  // covered by a later full frame
        EXPECT_GE(f->output_position, position_) << "frames go back in the output";
        feed_reference(f->output_position);
        try {
            model_.apply(decode(f->bytes));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "frame " << f->seq << ": " << e.what();
            return false;
        }
        ++frames_seen_;
        const auto diff = difference(model_, reference_);
        EXPECT_FALSE(diff) << "frame " << f->seq << " at output " << f->output_position << ": " << *diff;
        return !diff;
    }
    // Collects output until raw_ reaches `to`, then feeds the reference just the part it has not
    // had. The five seconds apply to each receive, not to the whole wait.
    void feed_reference(std::uint64_t to) {
        while (raw_.size() < to) {
            session::ChunkPtr c;
            channels::Received r = output_.recv_for(c, 5s);
            if (r.lagged()) {
                raw_ += session_.snapshot_since(raw_.size()).bytes;
            } else if (r.value() && c->seq + c->data.size() > raw_.size()) {
                // A chunk's seq is the output offset of its first byte. With 100 bytes held, a
                // 30-byte chunk at 90 loses its first 10 and brings raw_ to 120; one that ends at
                // or before 100 is skipped.
                raw_ += c->data.substr(raw_.size() - c->seq);
            } else if (!r.value()) {
                ADD_FAILURE() << "the output up to " << to << " never came";
                return;
            }
        }
        // raw_ may already run past `to`; the surplus waits for a later frame, as feeding it now
        // would put the reference ahead of the model.
        reference_.feed(std::string_view(raw_).substr(position_, to - position_));
        position_ = to;
    }

    PtySession& session_;
    channels::BroadcastReceiver<session::ChunkPtr> output_;
    channels::BroadcastReceiver<GridFramePtr> frames_;
    std::shared_ptr<session::grid::GridState> grid_;
    std::string raw_;
    // The number of bytes from the start of raw_ that reference_ has been fed.
    std::uint64_t position_ = 0;
    vt::Terminal reference_;
    Model model_;
    int frames_seen_ = 0;
};

class VimSession : public ::testing::TestWithParam<bool> {};

TEST_P(VimSession, EveryFrameOfAFullScreenProgramMatchesTheScreen) {
    vk::test::TempDir dir;
    std::string text;
    for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + (i % 3 ? "\n" : "\tend\n");
    vk::test::write_text(dir.path() + "/file.txt", text);
    // The closing `read x` keeps the shell alive after vim quits, so the session is still running
    // while the last screen is awaited.
    auto s = spawn({"/bin/sh", "-c", "LC_ALL=C.UTF-8 vim -u NONE -N -i NONE -n file.txt; echo back in the shell; read x"}, dir.path(),
                   GetParam());
    ASSERT_TRUE(s);
    FrameChecker check(*s);

    ASSERT_TRUE(check.pump_until("line 20")) << check.screen_text();
    ASSERT_EQ(s->try_write_input(":set number ruler\r"), channels::SendStatus::Sent);
    ASSERT_TRUE(check.pump_until("  1 line 1")) << check.screen_text();
    ASSERT_EQ(s->try_write_input("jjddjx"), channels::SendStatus::Sent);
    ASSERT_EQ(s->try_write_input("O\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e e\xcc\x81 x\x1b"), channels::SendStatus::Sent);
    // A wide character is followed by its spacer cell.
    ASSERT_TRUE(check.pump_until("\xe6\x97\xa5 \xe6\x9c\xac")) << check.screen_text();
    ASSERT_EQ(s->try_write_input(":set list\r"), channels::SendStatus::Sent);
    ASSERT_TRUE(check.pump_until("^I")) << check.screen_text();
    // Jumps to the end, pages forward and back with control-F and control-B, then quits without
    // saving the edits.
    ASSERT_EQ(s->try_write_input("G\x06\x02:q!\r"), channels::SendStatus::Sent);
    ASSERT_TRUE(check.pump_until("back in the shell")) << check.screen_text();
    // At least one frame for each screen waited for above; output in between
    // may share a frame with them on a busy machine.
    EXPECT_GE(check.frames(), 5);
    s->kill();
}

INSTANTIATE_TEST_SUITE_P(Modes, VimSession, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "lazy" : "eager"; });

}  // namespace
}  // namespace vk::grid::test
