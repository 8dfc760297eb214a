/*
 * Runs list_dir against real trees made on disk and compares the rows it returns with hand-written
 * expectations. The fixture builds one tree full of awkward names and links, plus a second tree
 * that stands for everything outside the base. Its tests look in turn at row order, row fields,
 * relative paths and error kinds. The ordering tests at the end build their own folders and take
 * the expected order from a fresh scan of the disk, because that order differs between file
 * systems.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/listing.h"
#include "tree.h"

namespace vk::files {
namespace {

using test::Tree;
using Kind = FileError::Kind;

// Stamps access and modification time alike. With AT_SYMLINK_NOFOLLOW a link would get the stamp
// itself instead of its target. A failed ASSERT leaves only this helper, so the calling test
// carries on.
void set_mtime(const std::string& path, time_t sec, long nsec) {
    struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The names of a folder in the order the file system gives them.
std::vector<std::string> directory_order(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    while (struct dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    ::closedir(d);
    return out;
}

std::vector<std::string> names(const std::vector<DirEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
}

// The reference points into rows, so the vector must outlive it. A missing name throws, which
// fails the test instead of reading past the end.
const DirEntry& row(const std::vector<DirEntry>& rows, const std::string& name) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const DirEntry& r) { return r.name == name; });
    if (it == rows.end()) throw std::runtime_error("no row " + name);
    return *it;
}

class Listing : public ::testing::Test {
protected:
    void SetUp() override {
        outside.file("secret.txt", "secret");
        // The nanoseconds sit just below 124 ms, so cutting down gives 123 and rounding would give
        // 124.
        set_mtime(outside.at("secret.txt"), 1700000000, 123999999);
        tree.folder("B");
        tree.file("sub/f.txt", "f");
        // Lower-casing must reach beyond ASCII: "Äb" becomes "äb" and sorts after "äa", while its
        // raw bytes (C3 84) would sort before (C3 A4). The last name is not valid UTF-8.
        for (const char* name : {"a", "a.txt", "B.txt", "c.txt", ".hidden", "Äb", "äa", "\xff.txt"})
            tree.file(name, "aa");
        set_mtime(tree.at("a"), -10, 0);
        tree.link("dir_link", "sub");
        tree.link("out_link", outside.at("secret.txt"));
        tree.link("dangling", "missing");
        // A link to itself, so any attempt to follow it ends in ELOOP.
        tree.link("loop", "loop");
    }
    Tree tree, outside;
};

TEST_F(Listing, DirectoriesFirstThenFullyLowerCasedNames) {
    for (const char* requested : {"", ".", "./"}) {
        auto rows = list_dir(tree.root(), requested);
        ASSERT_TRUE(rows) << rows.error().message(Lang::En);
        // "dir_link" sorts among the folders because its target is one. "a.txt" comes before
        // "B.txt", which plain byte order would reverse. The invalid byte turns into U+FFFD, whose
        // first byte EF puts it last.
        EXPECT_EQ(names(*rows), (std::vector<std::string>{"B", "dir_link", "sub", ".hidden", "a", "a.txt", "B.txt",
                                                           "c.txt", "dangling", "loop", "out_link", "äa", "Äb",
                                                           "\xEF\xBF\xBD.txt"}))
            << requested;
        EXPECT_EQ(row(*rows, "sub").path, "sub");
        // The path carries the replacement character too, so it no longer spells the name on disk.
        EXPECT_EQ(row(*rows, "\xEF\xBF\xBD.txt").path, "\xEF\xBF\xBD.txt");
    }
}

TEST_F(Listing, RowFieldsFollowLinksAndZeroWhatCannotBeRead) {
    auto rows = list_dir(tree.root(), "");
    ASSERT_TRUE(rows);
    struct Case {
        const char* name;
        bool is_dir;
        std::uint64_t size;
        bool is_symlink;
    };
    // A folder's size depends on the file system, so "B" and "dir_link" take theirs from the row
    // itself and only their two flags are tested. The 6 for "out_link" is the length of "secret",
    // the target's content.
    const Case cases[] = {
        {"a", false, 2, false},       {"B", true, row(*rows, "B").size, false},
        {"out_link", false, 6, true}, {"dangling", false, 0, true},
        {"loop", false, 0, true},     {"dir_link", true, row(*rows, "dir_link").size, true},
    };
    for (const auto& c : cases) {
        const auto& r = row(*rows, c.name);
        EXPECT_EQ(r.is_dir, c.is_dir) << c.name;
        EXPECT_EQ(r.size, c.size) << c.name;
        EXPECT_EQ(r.is_symlink, c.is_symlink) << c.name;
    }
    EXPECT_EQ(row(*rows, "out_link").modified_ms, 1700000000123u) << "the target's time, in whole milliseconds";
    EXPECT_EQ(row(*rows, "a").modified_ms, 0u) << "before the epoch";
    EXPECT_EQ(row(*rows, "dangling").modified_ms, 0u);
    EXPECT_GT(row(*rows, "B").modified_ms, 0u);
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(row(*rows, "out_link").to_json().dump(),
              R"({"name":"out_link","path":"out_link","is_dir":false,"size":6,"modified_ms":1700000000123,)"
              R"("is_symlink":true})");
}

TEST_F(Listing, PathsAreRelativeToTheCanonicalBase) {
    Tree holder;
    holder.link("base", tree.root());
    // All three spellings lead to the same folder, so the row's path starts with the real name
    // "sub", even when "dir_link" was asked for.
    for (const char* requested : {"sub", "dir_link", "./sub/"}) {
        auto rows = list_dir(holder.at("base"), requested);
        ASSERT_TRUE(rows) << requested;
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ((*rows)[0].path, "sub/f.txt") << requested;
    }
}

TEST_F(Listing, Failures) {
    struct Case {
        std::string base, requested;
        Kind kind;
        std::string text;
    };
    // "sub/.." is refused although it leads back to the base. A text is given only for
    // Kind::Other, where the kind alone does not tell which failure it was; 40 is Linux's number
    // for ELOOP.
    const Case cases[] = {
        {tree.root(), "a.txt", Kind::NotADirectory, ""},
        {tree.root(), "missing", Kind::NotFound, ""},
        {tree.root(), "sub/missing/deeper", Kind::NotFound, ""},
        {tree.root(), "dangling", Kind::NotFound, ""},
        {tree.root(), "out_link", Kind::Outside, ""},
        {tree.root(), "sub/..", Kind::Outside, ""},
        {tree.root(), outside.root(), Kind::Outside, ""},
        {tree.root(), "loop", Kind::Other, "Too many levels of symbolic links (os error 40)"},
        {tree.at("gone"), "", Kind::NotFound, ""},
    };
    for (const auto& c : cases) {
        auto rows = list_dir(c.base, c.requested);
        ASSERT_FALSE(rows) << c.requested;
        EXPECT_EQ(rows.error().kind, c.kind) << c.requested;
        if (!c.text.empty()) {
            EXPECT_EQ(rows.error().message(Lang::Ja), c.text);
        }
    }
}

// "Readme" and "README" both lower-case to "readme", so only a stable sort keeps them as the disk
// gave them. Both names must fit in one folder, which takes a case-sensitive file system.
TEST(ListingOrder, EqualLowerCasedNamesKeepDirectoryOrder) {
    Tree tree;
    for (const char* name : {"Readme", "README", "readme.md"}) tree.file(name);
    auto rows = list_dir(tree.root(), "");
    ASSERT_TRUE(rows);
    auto on_disk = directory_order(tree.root());
    auto readme_first = std::find(on_disk.begin(), on_disk.end(), "Readme") <
                        std::find(on_disk.begin(), on_disk.end(), "README");
    EXPECT_EQ(names(*rows), readme_first ? (std::vector<std::string>{"Readme", "README", "readme.md"})
                                         : (std::vector<std::string>{"README", "Readme", "readme.md"}));
}

TEST(ListingOrder, ALargeFolderYieldsItsFirstRowsInDirectoryOrder) {
    Tree tree;
    // The count has to stay above kMaxListingRows, or the limit would not be reached.
    for (int i = 0; i < 2500; ++i) {
        int fd = ::open(tree.at("f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ::close(fd);
    }
    auto rows = list_dir(tree.root(), "");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), kMaxListingRows);
    auto on_disk = directory_order(tree.root());
    std::vector<std::string> first(on_disk.begin(), on_disk.begin() + kMaxListingRows);
    auto got = names(*rows);
    // Both sides are sorted because only the choice of rows matters here: the limit applies to the
    // directory's own order, before list_dir sorts.
    std::sort(first.begin(), first.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, first);
}

}  // namespace
}  // namespace vk::files
