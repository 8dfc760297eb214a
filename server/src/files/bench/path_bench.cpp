// Reads and listings through long paths inside a base: the cost per request
// should grow with the path's length, not with its square.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/listing.h"
#include "files/reading.h"

namespace {

constexpr int kMaxDepth = 2000;  // "a/" per level: a path of about 4 KB

// Takes the chain apart from the top, a level at a time, as no path to its
// bottom fits in one system call.
void remove_chain(const std::string& root) {
    int dir = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (;;) {
        ::unlinkat(dir, "a/f", 0);
        if (::renameat(dir, "a/a", dir, "next") != 0) break;
        ::unlinkat(dir, "a", AT_REMOVEDIR);
        ::renameat(dir, "next", dir, "a");
    }
    ::unlinkat(dir, "a", AT_REMOVEDIR);
    ::close(dir);
    std::filesystem::remove_all(root);
}

// A base folder holding a chain of kMaxDepth folders named "a", with a file
// "f" in each; made once, through descriptors, as the whole path is longer
// than the system takes in one call.
const std::string& base() {
    static const std::string root = [] {
        std::string name = (std::filesystem::temp_directory_path() / "vk-path-bench-XXXXXX").string();
        std::string made = ::mkdtemp(name.data());
        int dir = ::open(made.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < kMaxDepth; ++level) {
            ::close(::openat(dir, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
            ::mkdirat(dir, "a", 0755);
            int next = ::openat(dir, "a", O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(dir);
            dir = next;
        }
        ::close(::openat(dir, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));  // the deepest level's file too
        ::close(dir);
        std::atexit([] { remove_chain(base()); });
        return made;
    }();
    return root;
}

std::string chain(int depth, const char* last) {
    std::string p;
    for (int i = 0; i < depth; ++i) p += "a/";
    return p + last;
}

void BM_ReadDeepFile(benchmark::State& state) {
    const std::string path = chain(static_cast<int>(state.range(0)), "f");
    for (auto _ : state) {
        auto r = vk::files::read_file(base(), path);
        if (!r) {
            state.SkipWithError(("read failed: " + r.error().message(vk::Lang::En)).c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(std::to_string(path.size()) + " bytes");
}

void BM_ListDeepFolder(benchmark::State& state) {
    const std::string path = chain(static_cast<int>(state.range(0)), ".");
    for (auto _ : state) {
        auto r = vk::files::list_dir(base(), path);
        if (!r) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(std::to_string(path.size()) + " bytes");
}

// A name missing far down: the answer is "not found" either way.
void BM_ReadMissingDeepName(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    std::string path = chain(depth / 2, "");
    for (int i = 0; i < depth / 2; ++i) path += "m/";
    path += "f";
    for (auto _ : state) {
        auto r = vk::files::read_file(base(), path);
        if (r) state.SkipWithError("a missing name was found");
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(std::to_string(path.size()) + " bytes");
}

BENCHMARK(BM_ReadDeepFile)->RangeMultiplier(2)->Range(250, kMaxDepth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListDeepFolder)->RangeMultiplier(2)->Range(250, kMaxDepth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadMissingDeepName)->RangeMultiplier(2)->Range(250, kMaxDepth)->Unit(benchmark::kMicrosecond);

}  // namespace
