#include <gtest/gtest.h>

#include "screens/home/home_state.h"

namespace vk::screens {
namespace {

// However the parts nest their changes, the widgets are synced once, after
// the outermost, and see every change made inside it.
TEST(HomeState, NestedChangesSyncOnceAfterTheOutermost) {
    HomeState state;
    QList<double> synced;
    state.sync = [&] { synced.append(state.leftWidth); };
    state.change([&] {
        state.leftWidth = 1;
        state.change([&] {
            state.leftWidth = 2;
            state.change([&] { state.leftWidth = 3; });
        });
    });
    EXPECT_EQ(synced, (QList<double>{3}));
    state.change([&] { state.leftWidth = 4; });
    state.change([] {});
    EXPECT_EQ(synced, (QList<double>{3, 4, 4}));
}

}  // namespace
}  // namespace vk::screens
