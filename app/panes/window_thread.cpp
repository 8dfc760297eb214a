#include "panes/window_thread.h"

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace vk::panes {
namespace {

#ifdef __linux__
// The kernel's struct sched_attr, which the C library does not declare.
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;  // for SCHED_OTHER: the slice, 0 for the default
    std::uint64_t deadline;
    std::uint64_t period;
};
// Children and threads started later go back to the defaults.
constexpr std::uint64_t kResetOnFork = 0x01;

bool readAttr(SchedAttr& attr) {
    attr = {};
    return ::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0;
}
#endif

}  // namespace

bool askTimeSlice(qint64 sliceNs) {
#ifdef __linux__
    SchedAttr attr{};
    // Only the slice changes: the policy, the nice value and the rest stay as
    // the thread has them (setting them anew may need privilege).
    if (!readAttr(attr) || attr.policy != 0 /* SCHED_OTHER */) return false;
    attr.size = sizeof attr;
    attr.runtime = static_cast<std::uint64_t>(sliceNs);
    attr.flags |= kResetOnFork;
    return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
#else
    (void)sliceNs;
    return false;
#endif
}

qint64 timeSlice() {
#ifdef __linux__
    SchedAttr attr{};
    return readAttr(attr) ? static_cast<qint64>(attr.runtime) : -1;
#else
    return -1;
#endif
}

}  // namespace vk::panes
