/*
 * Feeds escape sequences to a grid and checks what comes out on its two outlets: answers, which
 * land in the same queue as typed input, and control events, which go out on a broadcast. Each
 * test builds its own `Wired`, advances the grid and then drains either side. Draining consumes,
 * so a second call shows only what came since.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/channels/bounded_queue.h"
#include "base/channels/broadcast.h"
#include "session/grid/events.h"
#include "session/grid/grid_state.h"

namespace vk::grid::test {
namespace {

using session::grid::CtrlEvent;
using session::grid::GridEventProxy;
using session::grid::GridState;

// A grid wired to an input queue and a control broadcast as a session wires it.
struct Wired {
    explicit Wired(std::size_t input_capacity = 256) {
        auto [tx, rx] = channels::bounded_queue<std::string>(input_capacity);
        input = std::move(rx);
        auto ctrl_tx = channels::broadcast<std::shared_ptr<const CtrlEvent>>(64);
        // Subscribed before the grid exists, so no event can come earlier than the receiver.
        ctrl = ctrl_tx.subscribe();
        // Must come before the move below, which empties `tx`.
        grid = std::make_unique<GridState>(80, 24, 100, GridEventProxy(tx, ctrl_tx, 80, 24));
        input_tx = std::move(tx);
    }

    // Joins the queued blocks and stops at the first status other than Received, so block
    // boundaries are lost here.
    std::string replies() {
        std::string out, block;
        while (input.try_recv(block) == channels::RecvStatus::Received) out += block;
        return out;
    }
    std::vector<CtrlEvent> events() {
        std::vector<CtrlEvent> out;
        std::shared_ptr<const CtrlEvent> e;
        while (ctrl.try_recv(e).value()) out.push_back(*e);
        return out;
    }

    channels::QueueSender<std::string> input_tx;
    channels::QueueReceiver<std::string> input;
    channels::BroadcastReceiver<std::shared_ptr<const CtrlEvent>> ctrl;
    std::unique_ptr<GridState> grid;
};

TEST(GridEvents, TitleBellAndClipboardStoreBecomeControlEvents) {
    Wired w;
    // The first BEL ends the title and the second one rings. An empty title is still an event.
    w.grid->advance("\x1b]2;build\x07\x07\x1b]52;c;aGVsbG8=\x1b\\\x1b]2;\x07");
    EXPECT_EQ(w.events(), (std::vector<CtrlEvent>{CtrlEvent::title("build"), CtrlEvent::bell(),
                                                  CtrlEvent::clipboard("hello"), CtrlEvent::title("")}));
    EXPECT_EQ(w.replies(), "");
}

TEST(GridEvents, ClipboardReadIsAnnouncedEmptyAndNeverAnswered) {
    Wired w;
    w.grid->advance("\x1b]52;c;?\x07");
    EXPECT_EQ(w.events(), std::vector<CtrlEvent>{CtrlEvent::clipboard("")});
    EXPECT_EQ(w.replies(), "");
}

TEST(GridEvents, ColourQueriesAreAnsweredFromTheDefaultPalette) {
    struct Case {
        const char* query;
        const char* reply;
    };
    // Each 8-bit component is written twice, so 0x80 becomes 8080, and the answer ends as its
    // query did, with BEL or ESC backslash. Index 196 is 16 + 36*5, full red in the colour cube;
    // 244 is grey 8 + 10*12 = 128.
    const Case cases[] = {
        {"\x1b]4;1;?\x07", "\x1b]4;1;rgb:cdcd/0000/0000\x07"},
        {"\x1b]4;196;?\x07", "\x1b]4;196;rgb:ffff/0000/0000\x07"},
        {"\x1b]4;244;?\x07", "\x1b]4;244;rgb:8080/8080/8080\x07"},
        {"\x1b]11;?\x07", "\x1b]11;rgb:0202/0202/0202\x07"},
        {"\x1b]10;?\x1b\\", "\x1b]10;rgb:f8f8/f8f8/f8f8\x1b\\"},
    };
    for (const Case& c : cases) {
        Wired w;
        w.grid->advance(c.query);
        EXPECT_EQ(w.replies(), c.reply) << c.query;
    }
}

TEST(GridEvents, SizeQueriesFollowEveryResize) {
    Wired w;
    w.grid->advance("\x1b[18t");
    // The answer gives the height first, while `resize` takes the width first.
    EXPECT_EQ(w.replies(), "\x1b[8;24;80t");
    w.grid->resize(100, 30);
    w.grid->advance("\x1b[18t");
    EXPECT_EQ(w.replies(), "\x1b[8;30;100t");
}

TEST(GridEvents, AnswersQueueBehindInputAlreadyQueued) {
    Wired w;
    ASSERT_EQ(w.input_tx.try_send("typed"), channels::SendStatus::Sent);
    w.grid->advance("\x1b[6n");
    std::string first, second;
    ASSERT_EQ(w.input.try_recv(first), channels::RecvStatus::Received);
    ASSERT_EQ(w.input.try_recv(second), channels::RecvStatus::Received);
    EXPECT_EQ(first, "typed");
    // The report counts from 1, so the home position is 1;1.
    EXPECT_EQ(second, "\x1b[1;1R");
}

TEST(GridEvents, FullOrClosedInputLosesTheAnswerWithoutWaiting) {
    // With room for one block, "typed" fills the queue and both answers are dropped.
    Wired full(1);
    ASSERT_EQ(full.input_tx.try_send("typed"), channels::SendStatus::Sent);
    full.grid->advance("\x1b[5n\x1b[5n");  // returns: the reader thread is never stalled
    EXPECT_EQ(full.replies(), "typed");

    Wired closed;
    closed.input.close();
    // The title after the unanswerable query still arrives: a failed send does not stop the
    // parsing.
    closed.grid->advance("\x1b[5n\x1b]2;still\x07");
    EXPECT_EQ(closed.events(), std::vector<CtrlEvent>{CtrlEvent::title("still")});
}

TEST(GridEvents, NotAnsweringKeepsRepliesBackButNotEvents) {
    Wired w;
    w.grid->set_answering(false);
    // The first BEL only ends the colour query; the last one is the bell expected below.
    w.grid->advance("\x1b[c\x1b[6n\x1b]11;?\x07\x1b[18t\x07");
    EXPECT_EQ(w.replies(), "");
    EXPECT_EQ(w.events(), std::vector<CtrlEvent>{CtrlEvent::bell()});
    w.grid->set_answering(true);
    w.grid->advance("\x1b[5n");
    // Just the new answer: those held back earlier are dropped, not sent late.
    EXPECT_EQ(w.replies(), "\x1b[0n");
}

TEST(GridEvents, ReplayedOutputIsNeitherAnsweredNorAnnounced) {
    Wired w;
    w.grid->replay(0, "\x1b[c\x1b]2;old\x07\x07\x1b]52;c;aGk=\x07\x1b[6n", false);
    EXPECT_EQ(w.replies(), "");
    EXPECT_TRUE(w.events().empty());
    // Live output after the replay is answered again.
    w.grid->advance_at(w.grid->fed_to(), "\x1b[5n");
    EXPECT_EQ(w.replies(), "\x1b[0n");
}

}  // namespace
}  // namespace vk::grid::test
