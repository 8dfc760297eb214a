#include "session/pty_session.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/time.h"
#include "session/ending.h"
#include "session/grid_link.h"

namespace vk::session {

namespace detail {

// What the session shares with its two threads. The threads hold it, not the
// session, so dropping the last handle of the session can still end them.
struct SessionCore {
    SessionCore(pty::PtyHandles handles, std::size_t scrollback)
        : mark(std::move(handles.mark)),
          master(std::move(handles.master)),
          child(std::move(handles.child)),
          ring(scrollback) {}

    std::string mark;  // what the program's environment carries
    // Set when the session is ended from outside, before it is told to stop.
    std::atomic<bool> ending{false};

    std::mutex master_mutex;  // resize; the threads only read and write the descriptor
    // Held by whoever writes input to the terminal: the writer thread for
    // what it takes from the queue and writes, or a caller writing a block at
    // once. Holding it with the queue empty means no earlier block is still
    // on its way, so a block written at once never overtakes one.
    std::mutex write_turn;
    pty::Fd master;
    std::shared_ptr<pty::PtyChild> child;

    std::mutex ring_mutex;
    Ring ring;
    std::atomic<std::uint64_t> seq{0};
    std::atomic<std::uint64_t> last_output_ms{0};
    std::atomic<std::uint64_t> quiet_until_ms{0};
    // Set by the writer thread with each block written to the program: the
    // next output may be its echo, which the grid sends at once.
    std::atomic<bool> input_written{false};

    // A reader that has forwarded a flood since the last input runs as a
    // batch thread, so that the readers of sessions somebody types into go
    // first; input gives it its normal place back before the program can
    // answer. Both directions are open to an unprivileged process.
    std::atomic<pid_t> reader_tid{0};
    std::atomic<bool> reader_batch{false};
    // Refused once (a seccomp filter, an odd kernel): the reader keeps its
    // place from then on, and reads make no more calls that fail.
    std::atomic<bool> batch_refused{false};
    std::mutex priority_mutex;  // the flag and the policy change together

    void set_reader_batch(bool batch) {
        std::lock_guard lock(priority_mutex);
        if (reader_batch.load() == batch || reader_tid.load() == 0) return;
        const sched_param none{};
        if (::sched_setscheduler(reader_tid.load(), batch ? SCHED_BATCH : SCHED_OTHER, &none) == 0)
            reader_batch.store(batch);
        else if (batch)
            batch_refused.store(true);
    }

    // Once the reader is gone its id may name another thread.
    void forget_reader() {
        std::lock_guard lock(priority_mutex);
        reader_tid.store(0);
        reader_batch.store(false);
    }

    // Called before input is written to the program.
    void note_input() {
        input_written.store(true);
        if (reader_batch.load()) set_reader_batch(false);
    }

    std::mutex taps_mutex;
    std::vector<std::weak_ptr<OutputTap>> taps;

    std::mutex grid_mutex;  // the slot, held only to copy or install the handle
    std::shared_ptr<grid::GridState> grid;

    // Readable once the session stops; both threads watch it, so neither can
    // be left blocked on a terminal that somebody else keeps open.
    pty::Fd stop;
    std::atomic<bool> stopping{false};
    // Readable once a held session's output may be read; none when not held.
    pty::Fd release;
    channels::QueueSender<std::string> input;  // to wake the writer when stopping

    void request_stop() {
        if (stopping.exchange(true)) return;
        std::uint64_t one = 1;
        while (::write(stop.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
        input.close();
    }

    std::shared_ptr<grid::GridState> grid_handle() {
        std::lock_guard lock(grid_mutex);
        return grid;
    }
};

}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;
using detail::SessionCore;

constexpr std::size_t kReadBuffer = 65536;
// What the read buffer starts with: an idle session's prompt fits, and the
// buffer takes its full size once a read fills it.
constexpr std::size_t kFirstReadBuffer = 4096;
// Once the program has gone (or the session stops), what it wrote last is
// still read while it keeps coming, but a terminal held open by something the
// program left behind does not keep the session alive.
constexpr auto kDrainIdle = std::chrono::milliseconds(100);
constexpr auto kDrainLimit = std::chrono::milliseconds(1000);
// A read is followed by more reads while the terminal has more at once, for
// at most this long: a flood travels in chunks of up to the buffer's size
// rather than in the terminal's small pieces, and a lone echo, after which
// there is nothing more, goes on at once.
constexpr auto kReadOnLimit = std::chrono::milliseconds(1);
// Output read soon after input and at most this big is offered to the taps:
// an echo, a redrawn line, a prompt.
constexpr std::size_t kTappedOutput = 8192;
// Output read since the last input past which the reader counts as bulk:
// more than any screen a program redraws for a keystroke.
constexpr std::uint64_t kBulkOutput = 1u << 20;

// Reads on into the buffer after `filled` bytes while the terminal has more.
// An end of file or an error is left for the next read to see.
std::size_t read_on(int fd, std::vector<char>& buf, std::size_t filled) {
    const auto until = Clock::now() + kReadOnLimit;
    while (filled < buf.size()) {
        const ssize_t n = ::read(fd, buf.data() + filled, buf.size() - filled);
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
            if (Clock::now() >= until) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    return filled;
}

int poll_timeout(Clock::time_point until) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// Gives how many taps took it.
template <class Offer>
std::size_t offer_to_taps(SessionCore& core, Offer&& offer) {
    std::vector<std::shared_ptr<OutputTap>> taps;
    {
        std::lock_guard lock(core.taps_mutex);
        std::erase_if(core.taps, [](const std::weak_ptr<OutputTap>& t) { return t.expired(); });
        for (const auto& t : core.taps)
            if (auto tap = t.lock()) taps.push_back(std::move(tap));
    }
    std::size_t took = 0;
    for (const auto& tap : taps)
        if (offer(*tap)) ++took;
    return took;
}

// Gives the time a grid frame held back is due, if one is.
std::optional<grid::FrameClock::time_point> deliver(SessionCore& core, channels::BroadcastSender<ChunkPtr>& output,
                                                    channels::BroadcastSender<GridFramePtr>& frames, const char* data,
                                                    std::size_t n, bool after_input) {
    std::uint64_t now = now_ms();
    if (now >= core.quiet_until_ms.load()) core.last_output_ms.store(now);
    std::uint64_t first = core.seq.fetch_add(n);
    std::shared_ptr<grid::GridState> grid;
    {
        std::lock_guard ring(core.ring_mutex);
        core.ring.append({data, n});
        // Taken while the ring is held: a lazy grid build snapshots the ring
        // and installs itself under the same lock, so every read reaches the
        // grid exactly once, through the replay or through here.
        grid = core.grid_handle();
    }
    std::size_t reached = 0;
    // Output nobody watches raw (a grid's watchers only, or nobody) needs no
    // chunk, and a grid echo then does not wait for one to be made: a raw
    // attachment that comes later subscribes before it reads the ring, which
    // already holds these bytes.
    if (output.receiver_count() > 0) {
        auto chunk = std::make_shared<Chunk>();
        chunk->data.assign(data, n);
        chunk->seq = first;
        // An echo every watcher was sent directly wakes no forwarder: that
        // would be one more thread woken for each keystroke, only to find it
        // sent. Only an echo is offered, so only an echo needs the
        // membership read.
        if (after_input && n <= kTappedOutput) {
            const std::uint64_t mark = output.membership();
            const std::size_t took = offer_to_taps(core, [&](OutputTap& tap) { return tap.offer(*chunk); });
            reached = output.send_covered(std::move(chunk), mark, took);
        } else {
            reached = output.send(std::move(chunk));
        }
    }
    const bool raw_watchers = reached > 0;
    if (!grid) return std::nullopt;
    // Offered before it is broadcast, so that the echo's frame goes out
    // first; as with the raw echo, forwarders are woken for it only when a
    // watcher was not sent it that way.
    grid::FrameOffer offer;
    if (after_input)
        offer = [&core](const grid::GridFrame& frame) -> std::size_t {
            if (frame.bytes.size() > kTappedOutput) return 0;
            return offer_to_taps(core, [&](OutputTap& tap) { return tap.offer_frame(frame); });
        };
    return grid_link::feed(*grid, first, {data, n}, raw_watchers, after_input, frames, offer);
}

void flush_grid(SessionCore& core, channels::BroadcastSender<GridFramePtr>& frames) {
    if (auto grid = core.grid_handle()) grid_link::flush(*grid, frames);
}

// The exit is told before the child is reaped: an ended session's clients
// hear of it within the four checks of a kill, while its program may still
// have the grace to end what it started, and is killed after that.
void publish_exit(SessionCore& core, channels::WatchSender<SessionStatus>& status) {
    constexpr auto kCheck = std::chrono::milliseconds(50);
    std::optional<std::uint32_t> code;
    for (int checks_ended = 0; !(code = core.child->exit_code_within(kCheck));)
        if (core.ending.load() && ++checks_ended >= 4) {
            code = 1;  // as a signal will end it
            break;
        }
    status.send(SessionStatus::exited(code));
    core.child->wait();
}

void reader_loop(std::shared_ptr<SessionCore> core, channels::BroadcastSender<ChunkPtr> output,
                 channels::BroadcastSender<GridFramePtr> frames, channels::WatchSender<SessionStatus> status) {
    if (core->release) {
        pollfd gate[2] = {{core->release.get(), POLLIN, 0}, {core->stop.get(), POLLIN, 0}};
        while (::poll(gate, 2, -1) < 0 && errno == EINTR) {
        }
    }
    core->reader_tid.store(static_cast<pid_t>(::gettid()));
    std::vector<char> buf(kFirstReadBuffer);
    std::uint64_t since_input = 0;
    bool draining = false;
    Clock::time_point idle_until, drain_until;
    std::optional<Clock::time_point> frame_due;
    for (;;) {
        pollfd fds[3] = {{core->master.get(), POLLIN, 0}, {core->stop.get(), POLLIN, 0},
                         {core->child->exit_fd(), POLLIN, 0}};
        nfds_t count = draining ? 1 : (fds[2].fd >= 0 ? 3 : 2);
        int timeout = -1;
        if (draining) {
            const auto until = std::min(idle_until, drain_until);
            if (until <= Clock::now()) break;
            timeout = poll_timeout(until);
        }
        if (frame_due) {
            const int due_in = poll_timeout(*frame_due);
            timeout = timeout < 0 ? due_in : std::min(timeout, due_in);
        }
        int ready = ::poll(fds, count, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (frame_due && Clock::now() >= *frame_due) {
            flush_grid(*core, frames);
            frame_due.reset();
        }
        if (ready == 0) continue;
        if (!draining && count > 1 && (fds[1].revents || (count > 2 && fds[2].revents))) {
            draining = true;
            idle_until = Clock::now() + kDrainIdle;
            drain_until = Clock::now() + kDrainLimit;
        }
        if (!fds[0].revents) continue;
        ssize_t n = ::read(core->master.get(), buf.data(), buf.size());
        if (n > 0) {
            const std::size_t filled = read_on(core->master.get(), buf, static_cast<std::size_t>(n));
            const bool after_input = core->input_written.exchange(false);
            since_input = after_input ? filled : since_input + filled;
            // Before the bytes are out: whoever sees them sees the policy
            // they were read under.
            if (after_input && core->reader_batch.load())
                core->set_reader_batch(false);  // input that came as the flood was read on
            else if (since_input >= kBulkOutput && !core->reader_batch.load() && !core->batch_refused.load())
                core->set_reader_batch(true);
            frame_due = deliver(*core, output, frames, buf.data(), filled, after_input);
            if (filled == buf.size() && buf.size() < kReadBuffer) buf.resize(kReadBuffer);
            if (draining) idle_until = Clock::now() + kDrainIdle;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        break;  // end of file, or the terminal's last user closed it
    }
    core->forget_reader();
    core->request_stop();
    // The last screen goes out before the exit.
    flush_grid(*core, frames);
    publish_exit(*core, status);
}

// Writes one block whole; false when the terminal failed or the session stops.
bool write_block(SessionCore& core, const std::string& block) {
    std::size_t done = 0;
    while (done < block.size()) {
        ssize_t w = ::write(core.master.get(), block.data() + done, block.size() - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd fds[2] = {{core.master.get(), POLLOUT, 0}, {core.stop.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
            if (fds[1].revents) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Writes what the terminal takes now; gives how much that was.
std::size_t write_now(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        break;
    }
    return done;
}

void writer_loop(std::shared_ptr<SessionCore> core, channels::QueueReceiver<std::string> input) {
    while (input.wait()) {
        std::lock_guard turn(core->write_turn);
        std::string block;
        while (input.try_recv(block) == channels::RecvStatus::Received) {
            // Marked before the write too: the echo may be read before this
            // thread gets to run again.
            core->note_input();
            if (core->stopping.load() || !write_block(*core, block)) return;
            core->input_written.store(true);
        }
    }
}

// Thread names are cut to 15 bytes by the system: a prefix and the start of the id.
void name_thread(std::thread& t, const char* prefix, const SessionId& id) {
    std::string name = std::string(prefix) + id.hyphenated().substr(0, 8);
    ::pthread_setname_np(t.native_handle(), name.c_str());
}

// after_exit: whether what a program that already exited left behind goes too.
void end_cores(const std::vector<SessionCore*>& cores, bool after_exit) {
    std::vector<ending::Target> targets;
    for (auto* c : cores) {
        c->ending.store(true);
        targets.push_back({c->child, c->mark, after_exit});
    }
    ending::begin(targets);
    for (auto* c : cores) c->request_stop();
}

std::uint16_t clamp_size(std::uint16_t v) { return std::clamp<std::uint16_t>(v, 1, 1000); }

}  // namespace

PtySession::PtySession(Passkey, SessionId id, SessionMeta meta, GridSettings grid)
    : id_(id), meta_(std::move(meta)), grid_settings_(grid) {}

Result<std::shared_ptr<PtySession>> PtySession::spawn(SessionId id, pty::PtyHandles handles, SessionMeta meta,
                                                      std::size_t scrollback_bytes, GridSettings grid,
                                                      bool held) {
    auto session = std::make_shared<PtySession>(Passkey{}, id, std::move(meta), grid);
    auto [input_tx, input_rx] = channels::bounded_queue<std::string>(kInputCapacity);
    session->input_ = input_tx;
    session->output_ = channels::broadcast<ChunkPtr>(kOutputCapacity);
    session->grid_out_ = channels::broadcast<GridFramePtr>(kGridCapacity);
    session->ctrl_ = channels::broadcast<CtrlEventPtr>(kCtrlCapacity);
    auto status = channels::watch(SessionStatus{});
    session->status_ = status.subscribe();

    auto core = std::make_shared<SessionCore>(std::move(handles), scrollback_bytes);
    core->input = input_tx;
    core->last_output_ms = now_ms();
    session->core_ = core;
    core->stop = pty::Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!core->stop) return Error(std::strerror(errno)).context("failed to spawn reader thread");
    if (held) {
        core->release = pty::Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!core->release) return Error(std::strerror(errno)).context("failed to spawn reader thread");
    }

    if (grid.enabled && !grid.lazy) {
        SessionMeta m = session->meta();
        core->grid = grid_link::build({std::max<std::uint16_t>(m.cols, 1), std::max<std::uint16_t>(m.rows, 1),
                                       grid.history_lines, input_tx, session->ctrl_});
    }

    try {
        std::thread reader(reader_loop, core, session->output_, session->grid_out_, std::move(status));
        name_thread(reader, "pty-r-", id);
        reader.detach();
    } catch (const std::system_error& e) {
        return Error(e.what()).context("failed to spawn reader thread");
    }
    try {
        std::thread writer(writer_loop, core, std::move(input_rx));
        name_thread(writer, "pty-w-", id);
        writer.detach();
    } catch (const std::system_error& e) {
        return Error(e.what()).context("failed to spawn writer thread");
    }
    return session;
}

PtySession::~PtySession() {
    // A session dropped after its program exited (swept by a creation) takes
    // nothing along: what the program left running, it meant to leave.
    if (core_) end_cores({core_.get()}, false);
}

void PtySession::release_output() {
    if (!core_->release) return;
    std::uint64_t one = 1;
    while (::write(core_->release.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

channels::SendStatus PtySession::write_input_now(std::string& block) {
    SessionCore& core = *core_;
    std::unique_lock turn(core.write_turn, std::try_to_lock);
    // Written here, a keystroke reaches the program without waking the
    // writer thread; the terminal's answers and what the program is slow to
    // take go through the queue, in order behind each other.
    if (turn && input_.size() == 0 && !core.stopping.load()) {
        core.note_input();
        const std::size_t done = write_now(core.master.get(), block);
        if (done == block.size()) {
            block.clear();
            return channels::SendStatus::Sent;
        }
        block.erase(0, done);
    }
    // Queued while the turn is still held: the writer thread takes it only
    // after this caller is done.
    return input_.try_send(std::move(block));
}

SessionMeta PtySession::meta() const {
    std::shared_lock lock(meta_mutex_);
    return meta_;
}

Status PtySession::resize(std::uint16_t cols, std::uint16_t rows) {
    std::lock_guard turn(resize_mutex_);
    return resize_in_turn(cols, rows);
}

Status PtySession::resize_in_turn(std::uint16_t cols, std::uint16_t rows) {
    cols = clamp_size(cols);
    rows = clamp_size(rows);
    {
        std::shared_lock lock(meta_mutex_);
        if (meta_.cols == cols && meta_.rows == rows) return {};
    }
    // The program redraws after a size change; that is not activity.
    core_->quiet_until_ms.store(now_ms() + 500);
    {
        std::lock_guard lock(core_->master_mutex);
        struct winsize ws {};
        ws.ws_col = cols;
        ws.ws_row = rows;
        if (::ioctl(core_->master.get(), TIOCSWINSZ, &ws) != 0) return Error(std::strerror(errno));
    }
    {
        std::unique_lock lock(meta_mutex_);
        meta_.cols = cols;
        meta_.rows = rows;
    }
    if (auto g = core_->grid_handle()) grid_link::resize(*g, cols, rows, grid_out_);
    return {};
}

void PtySession::kill() { end_cores({core_.get()}, true); }

void PtySession::kill_all(const std::vector<std::shared_ptr<PtySession>>& sessions) {
    std::vector<SessionCore*> cores;
    for (const auto& s : sessions)
        if (s && s->core_) cores.push_back(s->core_.get());
    end_cores(cores, true);
    ending::wait_all();
}

SessionStatus PtySession::status() const { return status_.borrow(); }

std::uint64_t PtySession::end_seq() const {
    std::lock_guard lock(core_->ring_mutex);
    return core_->ring.end();
}

RingSnapshot PtySession::snapshot_since(std::uint64_t since) const {
    std::lock_guard lock(core_->ring_mutex);
    return core_->ring.since(since);
}

std::uint64_t PtySession::last_output_ms() const { return core_->last_output_ms.load(); }

void PtySession::add_output_tap(std::weak_ptr<OutputTap> tap) {
    std::lock_guard lock(core_->taps_mutex);
    std::erase_if(core_->taps, [](const std::weak_ptr<OutputTap>& t) { return t.expired(); });
    core_->taps.push_back(std::move(tap));
}

channels::BroadcastReceiver<ChunkPtr> PtySession::subscribe_output() { return output_.subscribe(); }
channels::BroadcastReceiver<GridFramePtr> PtySession::subscribe_grid() { return grid_out_.subscribe(); }
channels::BroadcastReceiver<CtrlEventPtr> PtySession::subscribe_ctrl() { return ctrl_.subscribe(); }

channels::WatchReceiver<SessionStatus> PtySession::subscribe_status() {
    auto rx = status_;
    rx.borrow_and_mark();
    return rx;
}

bool PtySession::grid_enabled() const { return grid_settings_.enabled && !grid_failed_.load(); }

std::shared_ptr<grid::GridState> PtySession::ensure_grid() {
    if (!grid_enabled()) return nullptr;
    if (auto g = core_->grid_handle()) return g;
    SessionMeta m = meta();
    auto built = grid_link::build({std::max<std::uint16_t>(m.cols, 1), std::max<std::uint16_t>(m.rows, 1),
                                   grid_settings_.history_lines, input_, ctrl_});
    if (!built) return nullptr;
    std::shared_ptr<grid::GridState> existing;
    const bool installed = grid_link::replay_ring(*built, [&]() -> std::optional<RingSnapshot> {
        std::lock_guard ring(core_->ring_mutex);
        std::lock_guard slot(core_->grid_mutex);
        if (core_->grid) {
            existing = core_->grid;
            return std::nullopt;
        }
        // Installed under the ring's lock: every read the reader thread
        // appends from now on also goes to this grid, after the replay.
        core_->grid = built;
        return core_->ring.since(0);
    });
    if (!installed) return existing;
    // A resize made while the grid was built, before it was installed, found
    // no grid to resize: the grid takes the size the session has now. One
    // made after the install resizes it itself.
    std::lock_guard turn(resize_mutex_);
    const SessionMeta now = meta();
    if (now.cols != m.cols || now.rows != m.rows) grid_link::resize(*built, now.cols, now.rows, grid_out_);
    return built;
}

RawSnapshot PtySession::snapshot_raw(std::uint64_t since, std::optional<TermSize> size) {
    std::lock_guard turn(resize_mutex_);
    if (size) (void)resize_in_turn(size->cols, size->rows);
    RawSnapshot s{subscribe_output(), subscribe_status(), {}, {}, 0, 0};
    s.replay = snapshot_since(since);
    s.status = status();
    SessionMeta m = meta();
    s.cols = m.cols;
    s.rows = m.rows;
    return s;
}

std::optional<GridSnapshot> PtySession::snapshot_grid(std::optional<TermSize> size) {
    std::shared_ptr<grid::GridState> grid = ensure_grid();
    if (!grid) return std::nullopt;
    // A new size makes the grid's next frame a full one and sends it to the
    // watchers there are; this attachment's first frame comes after it. No
    // resize gets between the first frame and the size told with it.
    std::lock_guard turn(resize_mutex_);
    if (size) (void)resize_in_turn(size->cols, size->rows);
    GridSnapshot s{grid, subscribe_grid(), subscribe_ctrl(), subscribe_status(), {}, {}, 0, 0};
    s.first = grid_link::first_frame(*grid);
    s.status = status();
    SessionMeta m = meta();
    s.cols = m.cols;
    s.rows = m.rows;
    return s;
}

}  // namespace vk::session
