/*
 * Runs the atomic file write through success and three failures, and checks that each outcome
 * leaves no open descriptor and no temporary file behind. Two of the failures come from
 * replacements of fsync and close defined in this binary and armed through shared flags; the
 * rename failure comes from a non-empty folder at the target path. Each case prepares the target,
 * counts descriptors, arms, writes, disarms and only then inspects the result.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "base/fs.h"
#include "support/temp_dir.h"

// This test binary's own fsync and close: they pass through to the C
// library's, unless a test has armed one to fail once, as a full or failing
// disk makes them fail.
namespace {
std::atomic<bool> fail_next_fsync{false};
std::atomic<bool> fail_next_close{false};

template <class Fn>
Fn real(const char* name) {
    // RTLD_NEXT skips this binary's own definition and finds the following one, so the wrappers
    // don't call themselves.
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    // exchange reads and clears the flag in one step, so one armed failure hits one call.
    if (fail_next_fsync.exchange(false)) {
        errno = EIO;
        return -1;
    }
    return next(fd);
}

extern "C" int close(int fd) {
    static const auto next = real<int (*)(int)>("close");
    // The real close runs first even when a failure is armed; otherwise the descriptor would stay
    // open and spoil the count.
    const int r = next(fd);
    // Linux releases the descriptor even when close reports an error.
    if (fail_next_close.exchange(false)) {
        errno = EIO;
        return -1;
    }
    return r;
}

namespace vk::test {
namespace {

std::size_t open_descriptors() {
    std::size_t n = 0;
    // The iterator's own descriptor is counted too, but equally in both readings, so comparing
    // them still works.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

bool temporaries_left(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
    return false;
}

struct WriteCase {
    const char* name;
    bool fsync_fails;
    bool close_fails;
    bool target_is_folder;  // a folder with something in it: the rename fails
    bool succeeds;
};

class AtomicWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(AtomicWrite, ClosesItsDescriptorAndLeavesNoTemporaryOnEveryPath) {
    const WriteCase& c = GetParam();
    TempDir dir;
    const std::string path = dir / "data.json";
    if (c.target_is_folder)
        write_text(dir / "data.json/inside", "x");
    else
        write_text(path, "old");

    const std::size_t before = open_descriptors();
    // Armed only after the setup, whose own file writes could otherwise use up the failure.
    fail_next_fsync = c.fsync_fails;
    fail_next_close = c.close_fails;
    const Status written = fs::write_file_atomic(path, "new");
    // A flag the write never consumed would otherwise hit a later call, such as a close made while
    // the results are inspected.
    fail_next_fsync = false;
    fail_next_close = false;

    EXPECT_EQ(static_cast<bool>(written), c.succeeds) << (written ? "" : written.error().text());
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(temporaries_left(dir.path()));
    if (!c.target_is_folder) {
        EXPECT_EQ(read_text(path), c.succeeds ? "new" : "old");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AtomicWrite,
    ::testing::Values(WriteCase{"written", false, false, false, true},
                      WriteCase{"fsync_fails", true, false, false, false},
                      WriteCase{"close_fails", false, true, false, false},
                      WriteCase{"rename_fails", false, false, true, false}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vk::test
