/*
 * Tests a ring of owned lines in which each line knows its current row, so that anchors made on a
 * line can still report where it is after pushes, inserts, trims and scrolls. Every line is tagged
 * by the character in its first cell, and reading the tags back shows the order. Small cases with
 * results worked out by hand come first, then a long random run compares the ring with a plain
 * deque. The tests share ownership of the anchors, so an anchor can be questioned after its line
 * has gone.
 */
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "terminal/core/buffer_line.h"
#include "terminal/core/indexed_ring.h"

namespace vk::terminal {
namespace {

using Ring = IndexAwareCircularBuffer<BufferLine>;

// The caller owns the line until a push or insert moves it into the ring. Only cell 0 of four is
// filled, yet `getText` gives just the tag, so tags can be joined without padding.
std::unique_ptr<BufferLine> lineWith(char32_t tag) {
    auto l = std::make_unique<BufferLine>(4);
    l->setCell(0, CursorStyle{}, cellContent(tag, 1));
    return l;
}

// Walks from oldest to newest, so the string doesn't depend on which slot the ring starts at.
std::string tags(const Ring& ring) {
    std::string out;
    ring.forEach([&](const BufferLine& l) { out += l.getText(); });
    return out;
}

// A full ring of `n` lines tagged 'a', 'b', ... with one anchor each.
struct FullRing {
    explicit FullRing(int n) : ring(n) {
        for (int i = 0; i < n; ++i) {
            ring.push(lineWith(U'a' + i));
            // Row `i` is the line just pushed, because the ring can't evict anything before it
            // holds `n` lines.
            anchors.push_back(ring[i].createAnchor(1));
        }
    }
    Ring ring;
    std::vector<std::shared_ptr<CellAnchor>> anchors;
};

TEST(LineRing, PushOnAFullRingDetachesTheOldest) {
    FullRing f(5);
    auto evicted = f.ring.push(lineWith(U'z'));
    ASSERT_TRUE(evicted);
    EXPECT_FALSE(evicted->isAttached());
    // Destroys the evicted line first, so the check on its anchor below runs with the line gone.
    evicted.reset();
    EXPECT_EQ(tags(f.ring), "bcdez");
    EXPECT_FALSE(f.anchors[0]->attached());
    for (int i = 1; i < 5; ++i) EXPECT_EQ(f.anchors[static_cast<std::size_t>(i)]->y(), i - 1);
    EXPECT_EQ(f.ring.absoluteStartIndex(), 1);
}

TEST(LineRing, InsertMovesLaterItemsAndKeepsIndicesInStep) {
    FullRing f(5);
    // Makes one free slot: "bcde" takes x at row 2 without evicting. Line d, moved from row 3 to 2
    // by the trim, is then pushed back to 3.
    f.ring.trimStart(1);
    f.ring.insert(2, lineWith(U'x'));
    EXPECT_EQ(tags(f.ring), "bcxde");
    EXPECT_EQ(f.anchors[3]->y(), 3);
    EXPECT_EQ(f.anchors[4]->y(), 4);
    EXPECT_EQ(f.anchors[1]->y(), 0);

    // On a full ring the oldest falls off.
    auto gone = f.ring.insert(2, lineWith(U'y'));
    // The position counts before the eviction: y goes in ahead of x at row 2, then b falls off the
    // front, which leaves y at row 1.
    gone.reset();
    EXPECT_EQ(tags(f.ring), "cyxde");
    EXPECT_FALSE(f.anchors[1]->attached());
    EXPECT_EQ(f.anchors[2]->y(), 0);
    EXPECT_EQ(f.anchors[4]->y(), 4);
}

// A line put before the oldest in a full ring would be the first to fall off, so it is handed
// straight back and no row changes.
TEST(LineRing, InsertAtTheFrontOfAFullRingChangesNothing) {
    FullRing f(3);
    auto dropped = f.ring.insert(0, lineWith(U'z'));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->getText(), "z");
    EXPECT_EQ(tags(f.ring), "abc");
    EXPECT_EQ(f.anchors[0]->y(), 0);
}

TEST(LineRing, TrimStartRenumbersTheRest) {
    FullRing f(30);
    f.ring.trimStart(20);
    EXPECT_EQ(f.ring.length(), 10);
    EXPECT_EQ(f.anchors[20]->y(), 0);
    EXPECT_FALSE(f.anchors[19]->attached());
    EXPECT_EQ(f.anchors[20]->toString(), "CellAnchor(1, 0)");
}

TEST(LineRing, ReplaceWithStartsAtSlotZeroAndKeepsTheNewest) {
    FullRing f(4);
    f.ring.push(lineWith(U'e'));
    f.ring.push(lineWith(U'f'));
    // Makes sure the start really has moved; otherwise finding it at 0 later would prove nothing.
    ASSERT_NE(f.ring.startIndex(), 0);
    auto all = f.ring.takeAll();
    EXPECT_EQ(f.ring.length(), 0);
    all.push_back(lineWith(U'g'));
    all.push_back(lineWith(U'h'));
    // Six lines, c to h, go into four slots, so c and d are dropped and the anchor on d must
    // detach.
    f.ring.replaceWith(std::move(all));
    EXPECT_EQ(f.ring.startIndex(), 0);
    EXPECT_EQ(tags(f.ring), "efgh");
    EXPECT_FALSE(f.anchors[3]->attached());
}

TEST(LineRing, InsertAndRemoveNearEitherEndKeepOrderAndAnchors) {
    // Each position moves the shorter side of the ring; the result must not
    // depend on which side moved.
    for (int at = 0; at <= 6; ++at) {
        Ring ring(10);
        std::vector<std::shared_ptr<CellAnchor>> anchors;
        for (int i = 0; i < 6; ++i) {
            ring.push(lineWith(U'a' + i));
            anchors.push_back(ring[i].createAnchor(0));
        }
        // Leaves "bcdefg", six lines in ten slots, so the insert evicts nothing at any of the
        // seven positions.
        ring.trimStart(1);
        ring.push(lineWith(U'g'));
        ring.insert(at, lineWith(U'X'));
        std::string expected = "bcdefg";
        expected.insert(static_cast<std::size_t>(at), "X");
        EXPECT_EQ(tags(ring), expected) << at;
        // Starts at 1 because line a was trimmed away; g never got an anchor.
        for (int i = 1; i < 6; ++i)
            EXPECT_EQ(ring[anchors[static_cast<std::size_t>(i)]->y()].getText(), std::string(1, 'a' + i)) << at;
        auto removed = ring.removeAt(at);
        EXPECT_EQ(removed->getText(), "X");
        EXPECT_FALSE(removed->isAttached());
        EXPECT_EQ(tags(ring), "bcdefg") << at;
        EXPECT_EQ(anchors[1]->y(), 0) << at;
        EXPECT_EQ(anchors[5]->y(), 4) << at;
    }
}

// Random operations against a plain list: every way of moving one side or the
// other of the ring must give the same order, the same evictions and anchors
// that still find their lines.
TEST(LineRing, MatchesASimpleListUnderRandomOperations) {
    for (int capacity : {1, 2, 3, 7, 16}) {
        // A fixed seed per capacity makes a failing run repeat exactly.
        std::mt19937 rng(static_cast<unsigned>(capacity));
        Ring ring(capacity);
        std::deque<int> model;
        std::vector<std::shared_ptr<CellAnchor>> anchors;
        int next = 1;
        // Counts lines lost from the front by eviction or trimming. Removals and scrolls leave it
        // alone, and it must match the ring's absolute start.
        std::int64_t dropped = 0;
        const auto make = [&] {
            auto l = lineWith(static_cast<char32_t>(next++));
            // The anchor is made before the line joins a ring, so it must start working once the
            // line is inserted.
            anchors.push_back(l->createAnchor(0));
            return l;
        };
        const auto id = [](const BufferLine& l) { return static_cast<int>(l.getCodePoint(0)); };
        for (int step = 0; step < 4000; ++step) {
            const int len = static_cast<int>(model.size());
            const int op = static_cast<int>(rng() % 6);
            // An empty ring can only be pushed to; the other branches take a remainder by `len`,
            // which must not be zero.
            if (op == 0 || len == 0) {
                // Read before the push, since afterwards a ring that has just filled up looks the
                // same as one that evicted.
                const bool full = ring.isFull();
                auto evicted = ring.push(make());
                model.push_back(next - 1);
                if (full) {
                    ASSERT_EQ(id(*evicted), model.front());
                    model.pop_front();
                    ++dropped;
                }
            } else if (op == 1) {
                const int at = static_cast<int>(rng() % static_cast<unsigned>(len + 1));
                const bool full = ring.isFull();
                auto out = ring.insert(at, make());
                if (full && at == 0) {
                    ASSERT_EQ(id(*out), next - 1);
                } else if (full && at < len) {
                    // The target moves down by one once the front is gone: inserting n at 2 into a
                    // full 1, 2, 3 gives 2, n, 3.
                    ASSERT_EQ(id(*out), model.front());
                    model.pop_front();
                    ++dropped;
                    model.insert(model.begin() + (at - 1), next - 1);
                } else if (full) {
                    ASSERT_EQ(id(*out), model.front());
                    model.pop_front();
                    ++dropped;
                    model.push_back(next - 1);
                } else {
                    model.insert(model.begin() + at, next - 1);
                }
            } else if (op == 2) {
                const int at = static_cast<int>(rng() % static_cast<unsigned>(len));
                auto out = ring.removeAt(at);
                ASSERT_EQ(id(*out), model[static_cast<std::size_t>(at)]);
                model.erase(model.begin() + at);
            } else if (op == 3 || op == 4) {
                const int a = static_cast<int>(rng() % static_cast<unsigned>(len));
                const int b = static_cast<int>(rng() % static_cast<unsigned>(len));
                const int first = std::min(a, b), last = std::max(a, b);
                // Ranges from 0 to the full height of the region, so both no movement and complete
                // replacement occur.
                const int count = static_cast<int>(rng() % static_cast<unsigned>(last - first + 2));
                std::vector<int> leaving;
                const auto recycle = [&](std::unique_ptr<BufferLine> l) {
                    EXPECT_FALSE(l->isAttached());
                    leaving.push_back(id(*l));
                };
                std::vector<int> region(model.begin() + first, model.begin() + last + 1);
                std::vector<int> expected;
                if (op == 3) {
                    ring.scrollUp(first, last, count, recycle, make);
                    const int c = std::min<int>(count, static_cast<int>(region.size()));
                    expected.assign(region.begin() + c, region.end());
                    // New lines follow in the order they were made. With region 4, 5, 6, a count
                    // of 2 and `next` going from 10 to 12, this gives 6, 10, 11; scrolling down
                    // gives 10, 11, 4.
                    for (int i = 0; i < c; ++i) expected.push_back(next - c + i);
                } else {
                    ring.scrollDown(first, last, count, recycle, make);
                    const int c = std::min<int>(count, static_cast<int>(region.size()));
                    for (int i = 0; i < c; ++i) expected.push_back(next - c + i);
                    expected.insert(expected.end(), region.begin(), region.end() - c);
                }
                std::copy(expected.begin(), expected.end(), model.begin() + first);
            } else {
                const int n = static_cast<int>(rng() % 3);
                ring.trimStart(n);
                // Uses the length saved before the loop, as the model shrinks with each pop. A
                // trim may ask for more lines than there are.
                for (int i = 0; i < std::min(n, len); ++i) model.pop_front();
                dropped += std::min(n, len);
            }
            ASSERT_EQ(ring.length(), static_cast<int>(model.size()));
            for (int i = 0; i < ring.length(); ++i) ASSERT_EQ(id(ring[i]), model[static_cast<std::size_t>(i)]) << "step " << step << " capacity " << capacity << " op " << op;
            ASSERT_EQ(ring.absoluteStartIndex(), dropped);
        }
        // Covers the anchors of all lines ever made; those still attached must lead back to their
        // own line.
        for (const auto& a : anchors)
            if (a->attached()) {
                EXPECT_EQ(id(ring[a->y()]), id(*a->line()));
            }
    }
}

TEST(LineRing, AccessOutsideTheLengthIsARangeError) {
    Ring ring(3);
    ring.push(lineWith(U'a'));
    EXPECT_THROW(ring[1], std::out_of_range);
    EXPECT_THROW(ring[-1], std::out_of_range);
    // Inserting at the length itself is allowed, but 3 lies beyond the single line held.
    EXPECT_THROW(ring.insert(3, lineWith(U'b')), std::out_of_range);
}

TEST(LineRing, RemoveLastAndClearDetach) {
    FullRing f(3);
    auto last = f.ring.removeLast();
    EXPECT_EQ(last->getText(), "c");
    EXPECT_FALSE(last->isAttached());
    f.ring.clear();
    EXPECT_EQ(f.ring.length(), 0);
    EXPECT_FALSE(f.anchors[0]->attached());
}

}  // namespace
}  // namespace vk::terminal
