// The client model's history: requests in blocks, answers taken only for the
// generation they were asked in, the length learnt from the server, the cell
// budget; and the screen frames that start a new generation.

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "grid/grid_model.h"
#include "grid_test_support.h"

namespace vk::grid {
namespace {

using wire::FrameKind;
using wire::GridFrame;
using wire::GridRow;

constexpr std::int32_t kProbe = std::numeric_limits<std::int32_t>::min();

std::string textOf(const GridModel& m, std::int32_t line) {
    const GridLine* l = m.historyLine(line);
    if (!l) return "(none)";
    std::string t = l->text();
    return t.substr(0, t.find(' '));
}

class History : public ::testing::Test {
protected:
    History() {
        model.resizeViewport(8, 4);
        model.apply(screenFrame(FrameKind::Full));
    }
    // Sends the requests for the lines and has a server of `history` lines answer them.
    void fetch(std::int32_t first, std::int32_t last, std::int64_t history) {
        for (const HistoryRequest& r : model.requestHistory(first, last))
            if (auto f = serverAnswer(r, history, static_cast<std::uint16_t>(model.columns()))) model.apply(*f);
    }
    GridModel model;
};

TEST_F(History, BlocksNearestTheScreenFirstWithOneLengthProbe) {
    const std::vector<HistoryRequest> want = {{kProbe, 1}, {-200, 200}, {-400, 200}};
    EXPECT_EQ(model.requestHistory(-350, -10), want);
    // Asked for already: nothing again, also for a range inside it.
    EXPECT_TRUE(model.requestHistory(-399, -1).empty());
    EXPECT_EQ(model.requestHistory(-401, -300), (std::vector<HistoryRequest>{{-600, 200}}));
    // Screen lines are not history.
    EXPECT_TRUE(model.requestHistory(0, 3).empty());
}

TEST_F(History, AnswersFillLinesAndTellTheLength) {
    QSignalSpy changed(&model, &GridModel::changed);
    fetch(-300, -1, 450);
    EXPECT_EQ(model.historyLines(), 450);
    EXPECT_EQ(textOf(model, -1), "L1");
    EXPECT_EQ(textOf(model, -400), "L400");
    EXPECT_EQ(textOf(model, -401), "(none)");
    EXPECT_EQ(textOf(model, -450), "L450");  // the probe's one line
    EXPECT_EQ(changed.count(), 3);
    // The length holds requests to what exists: the last block is answered
    // from the oldest line on.
    EXPECT_EQ(model.requestHistory(-10000, -401), (std::vector<HistoryRequest>{{-600, 200}}));
    fetch(-450, -401, 450);
    EXPECT_EQ(textOf(model, -450), "L450");
    EXPECT_EQ(model.oldestHistory(), -450);
    EXPECT_TRUE(model.requestHistory(-10000, -1).empty());
}

TEST_F(History, AScreenFrameStartsANewGenerationAndLateAnswersAreDropped) {
    fetch(-10, -1, 50);
    ASSERT_EQ(textOf(model, -1), "L1");
    const std::uint64_t generation = model.historyGeneration();
    const auto asked = model.requestHistory(-300, -201);  // sent, not yet answered
    ASSERT_EQ(asked.size(), 0u);                          // past the 50 lines known
    model.apply(screenFrame(FrameKind::Rows, {{3, 0, {{0, 8, "new"}}}}));
    EXPECT_EQ(model.historyGeneration(), generation + 1);
    EXPECT_TRUE(model.history().empty());
    EXPECT_FALSE(model.historyLines());

    // Asked in this generation, answered after the next screen change: the
    // history may have moved, so the answer is not taken; asked again, it is.
    const auto again = model.requestHistory(-10, -1);
    ASSERT_EQ(again, (std::vector<HistoryRequest>{{kProbe, 1}, {-200, 200}}));
    model.apply(screenFrame(FrameKind::StateOnly));
    for (const HistoryRequest& r : again) model.apply(*serverAnswer(r, 60));
    EXPECT_TRUE(model.history().empty());
    EXPECT_FALSE(model.historyLines());
    fetch(-10, -1, 60);
    EXPECT_EQ(model.historyLines(), 60);
    EXPECT_EQ(textOf(model, -60), "L60");
}

TEST_F(History, APinnedModelKeepsItsPictureUntilReleasedOrANewEpoch) {
    fetch(-10, -1, 50);
    model.setPinned(true);
    model.apply(screenFrame(FrameKind::Rows, {{0, 0, {{0, 8, "new"}}}}));
    ASSERT_TRUE(model.stale());
    EXPECT_EQ(textOf(model, -1), "L1");
    EXPECT_EQ(model.line(0)->text(), std::string(8, ' ')) << "the screen as the picture shows it";
    EXPECT_EQ(model.screen()[0].text().substr(0, 3), "new") << "the live one";
    EXPECT_EQ(model.historyLines(), 50);
    EXPECT_TRUE(model.requestHistory(-20, -1).empty());
    model.apply(screenFrame(FrameKind::Rows));
    EXPECT_EQ(textOf(model, -1), "L1");

    QSignalSpy changed(&model, &GridModel::changed);
    model.release();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(model.stale());
    EXPECT_TRUE(model.history().empty());
    EXPECT_EQ(model.line(0)->text().substr(0, 3), "new");
    EXPECT_TRUE(model.pinned());

    // A server that started over has no picture to keep.
    fetch(-10, -1, 50);
    model.apply(screenFrame(FrameKind::Rows));
    ASSERT_TRUE(model.stale());
    wire::GridFrame restarted = screenFrame(FrameKind::Full);
    restarted.epoch = 2;
    model.apply(restarted);
    EXPECT_FALSE(model.stale());
    EXPECT_TRUE(model.history().empty());
}

TEST_F(History, WhileStaleALateAnswerGoesWhereItsTextMeetsThePicture) {
    fetch(-10, -1, 300);
    model.setPinned(true);
    const auto asked = model.requestHistory(-260, -201);
    ASSERT_EQ(asked, (std::vector<HistoryRequest>{{-400, 200}}));
    model.apply(screenFrame(FrameKind::Rows));
    ASSERT_TRUE(model.stale());
    // Answered after five more lines of output: numbered five further on.
    model.apply(*serverAnswer(asked.front(), 305, 8, 5));
    EXPECT_EQ(textOf(model, -250), "L250");
    EXPECT_EQ(textOf(model, -201), "L201");
    EXPECT_EQ(textOf(model, -200), "L200");
    EXPECT_EQ(textOf(model, -1), "L1");
}

TEST_F(History, RequestsTheServerLeftUnansweredAreToldFromAnsweredOnes) {
    // The server holds no history and answers nothing.
    fetch(-10, -1, 0);
    EXPECT_TRUE(model.history().empty());
    // The screen scrolls; the answers that come are told from the requests
    // that never had one, and what they could not be taken for is asked
    // again (as the view does on every change).
    model.apply(screenFrame(FrameKind::Rows));
    fetch(-10, -1, 30);
    fetch(-10, -1, 30);
    EXPECT_EQ(model.historyLines(), 30);
    EXPECT_EQ(textOf(model, -30), "L30");
}

TEST(GridModelHistory, FramesNobodyAskedForOrThatDoNotFitAreIgnored) {
    GridModel model;
    model.apply(screenFrame(FrameKind::Full));
    model.apply(*serverAnswer({-200, 200}, 500));
    EXPECT_TRUE(model.history().empty());
    const auto r = model.requestHistory(-230, -201);
    ASSERT_EQ(r.size(), 2u);  // the probe, block 1
    model.apply(*serverAnswer(r[0], 500));
    GridFrame wrong = *serverAnswer(r[1], 500);
    wrong.rows.push_back(wrong.rows.back());  // more rows than the request could give
    model.apply(wrong);
    EXPECT_EQ(textOf(model, -230), "(none)");
    EXPECT_EQ(textOf(model, -500), "L500");
    // Rows whose index runs past the answer's count are left out.
    const auto next = model.requestHistory(-430, -401);
    ASSERT_EQ(next.size(), 1u);
    GridFrame far = *serverAnswer(next[0], 500);
    far.rows[0].index = std::numeric_limits<std::uint64_t>::max();
    model.apply(far);
    EXPECT_EQ(textOf(model, -301), "L301");
    EXPECT_EQ(textOf(model, -300), "(none)");
    EXPECT_EQ(model.history().size(), 200u);  // -500 from the probe, -499..-301 from the answer
}

TEST_F(History, AnOldGenerationsUnansweredRequestDoesNotSwallowTheNewOnesAnswer) {
    // Block 0 asked while the server has no history: no answer comes.
    ASSERT_FALSE(model.requestHistory(-10, -1).empty());
    model.apply(screenFrame(FrameKind::Rows));
    // Asked again in the new generation; the answer fits the old request
    // too and is dropped as old, but the block is given back to be asked
    // for once more.
    for (const HistoryRequest& r : model.requestHistory(-10, -1))
        if (auto f = serverAnswer(r, 40)) model.apply(*f);
    fetch(-10, -1, 40);
    EXPECT_EQ(textOf(model, -1), "L1");
    EXPECT_EQ(textOf(model, -40), "L40");
}

TEST_F(History, HeldCellsStayWithinTheBudgetFarLinesGoingFirst) {
    model.resizeViewport(1000, 4);
    model.apply(screenFrame(FrameKind::Full, {}, 1000));
    const std::int64_t history = 5000;
    for (std::int32_t top = -200; top >= -history; top -= 200) fetch(top, top + 199, history);
    EXPECT_LE(model.history().size() * 1000, GridModel::kHistoryCellBudget);
    EXPECT_GE(model.history().size() * 1000, GridModel::kHistoryCellBudget - 200 * 1000);
    // The view went up to the oldest line; the lines nearest the screen went.
    EXPECT_EQ(textOf(model, -5000), "L5000");
    EXPECT_EQ(textOf(model, -1), "(none)");
    // And can be asked for again.
    EXPECT_FALSE(model.requestHistory(-10, -1).empty());
}

TEST_F(History, TheAttachmentsCountHoldsForItsFullFrame) {
    model.expectHistoryLines(1234);
    EXPECT_FALSE(model.historyLines());
    model.apply(screenFrame(FrameKind::Full));
    EXPECT_EQ(model.historyLines(), 1234);
    // No probe needed.
    EXPECT_EQ(model.requestHistory(-5, -1), (std::vector<HistoryRequest>{{-200, 200}}));
    model.apply(screenFrame(FrameKind::Rows));
    EXPECT_FALSE(model.historyLines());
}

TEST(GridModelScreen, FramesAndViewportNotifyAndCountRevisions) {
    GridModel model;
    QSignalSpy changed(&model, &GridModel::changed);
    model.resizeViewport(5, 2);
    model.resizeViewport(5, 2);
    EXPECT_EQ(changed.count(), 1);
    GridFrame f = screenFrame(FrameKind::Full, {{1, 0, {{0, 5, "abcde"}}}}, 5);
    f.trailer = {3, 1, true, wire::CursorShape::Beam, 0, 0x12};
    model.apply(f);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model.revision(), 2u);
    EXPECT_EQ(model.line(1)->text(), "abcde");
    EXPECT_EQ(model.line(0)->text(), "     ");
    EXPECT_EQ(model.line(2), nullptr);
    EXPECT_EQ(model.cursorColumn(), 3);
    EXPECT_EQ(model.cursorShape(), 2);
    EXPECT_EQ(model.mode(), 0x12u);

    // A history answer leaves the cursor and mode of the screen as they are.
    model.requestHistory(-1, -1);
    GridFrame h = screenFrame(FrameKind::History, {{0, 0, {{0, 5, "old"}}}}, 5);
    h.base_line = -1;
    h.trailer = {};
    model.apply(h);
    EXPECT_EQ(model.line(-1)->text(), "old  ");
    EXPECT_EQ(model.cursorColumn(), 3);
    EXPECT_EQ(model.mode(), 0x12u);

    // Sizes past the server's limits are held to them.
    model.resizeViewport(5000, 5000);
    EXPECT_EQ(model.columns(), 1000);
    EXPECT_EQ(model.rows(), 1000);
}

}  // namespace
}  // namespace vk::grid
