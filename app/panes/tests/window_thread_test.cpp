#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include "panes/window_thread.h"

namespace vk::panes {
namespace {

// What a thread ends with after asking for a slice.
struct Asked {
    bool ok = false;
    qint64 slice = -1;
    int nice = 0;
    qint64 startedThreadSlice = -1;
};

// Asks on a thread of its own, so the test's threads keep their slices.
Asked askOnAThread(int nice, qint64 sliceNs) {
    Asked a;
    std::thread([&] {
        // A thread's nice value is its own on this system.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
        a.ok = askTimeSlice(sliceNs);
        a.slice = timeSlice();
        a.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        std::thread([&] { a.startedThreadSlice = timeSlice(); }).join();
    }).join();
    return a;
}

TEST(WindowThread, TheThreadKeepsItsNiceValueAndItsChildrenTheSystemsSlice) {
    const qint64 systems = timeSlice();
    if (systems <= 0 || askOnAThread(0, 500'000).slice != 500'000)
        GTEST_SKIP() << "this system gives no slice of a thread's choosing";
    struct Case {
        const char* name;
        int nice;
        qint64 asked;
        qint64 expected;
    };
    const Case cases[] = {
        {"a short slice", 0, kShortSliceNs, kShortSliceNs},
        // A niced program: asking again for nice 0 would need privilege
        // and fail.
        {"niced", 5, kShortSliceNs, kShortSliceNs},
        {"the system's own", 0, 0, systems},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Asked a = askOnAThread(c.nice, c.asked);
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.slice, c.expected);
        EXPECT_EQ(a.nice, c.nice);
        EXPECT_EQ(a.startedThreadSlice, systems);
    }
}

}  // namespace
}  // namespace vk::panes
