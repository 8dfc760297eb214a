/*
 * Checks the folder suggestions offered for half-typed paths. A temporary tree plays the home
 * folder, and HOME is pointed at it so that "~" and bare names lead there. Further tests cover the
 * root folder, a missing HOME, the limit on results and the trimming of the typed text.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/suggest.h"
#include "tree.h"

namespace vk::files {
namespace {

using test::ScopedEnv;
using test::Tree;
using List = std::vector<std::string>;

class Suggest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"projects", "proto", "Pro", "music", ".config", ".cache", "nested/inner"})
            home.folder(d);
        // The file and the link both start with "pro" yet appear in no expected list: only real
        // folders are suggested, not even a link to one.
        home.file("profile.txt");
        home.link("prolink", home.at("projects"));
    }
    Tree home;
};

TEST_F(Suggest, TypedTextToFolders) {
    ScopedEnv env("HOME", home.root());
    const std::string h = home.root();
    struct Case {
        std::string typed;
        List expected;
    };
    // Matching respects case, so "pro" leaves out "Pro". Dot folders show up only once a dot is
    // typed. Without a leading slash the text is read from the home folder. In the last case "~"
    // is joined to a name, which is not expanded.
    const Case cases[] = {
        {"~/pro", {h + "/projects", h + "/proto"}},
        {"~/", {h + "/Pro", h + "/music", h + "/nested", h + "/projects", h + "/proto"}},
        {"", {h + "/Pro", h + "/music", h + "/nested", h + "/projects", h + "/proto"}},
        {"pro", {h + "/projects", h + "/proto"}},
        {"~/.", {h + "/.cache", h + "/.config"}},
        {"~/.co", {h + "/.config"}},
        {h + "/nested/", {h + "/nested/inner"}},
        {"  ~/pro\t", {h + "/projects", h + "/proto"}},
        {"\xE3\x80\x80~/mu\xC2\xA0", {h + "/music"}},
        {"~/P", {h + "/Pro"}},
        {"~/none", {}},
        {"~/missing/", {}},
        {"~" + home.root().substr(home.root().rfind('/') + 1), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(suggest_dirs(c.typed), c.expected) << "[" << c.typed << "]";
}

TEST_F(Suggest, TildeAloneCompletesTheHomeFolderItself) {
    ScopedEnv env("HOME", home.root());
    std::string parent = home.root().substr(0, home.root().rfind('/'));
    auto got = suggest_dirs("~");
    EXPECT_NE(std::find(got.begin(), got.end(), home.root()), got.end());
    std::string name = home.root().substr(parent.size() + 1);
    // The parent may hold other temporary folders, so further results are allowed if they begin
    // with the home folder's name; rfind at position 0 tests just that.
    for (const auto& s : got) EXPECT_EQ(s.rfind(parent + "/" + name, 0), 0u) << s;
}

TEST_F(Suggest, RootFolderAndHomeFallback) {
    auto root = suggest_dirs("/");
    ASSERT_FALSE(root.empty());
    EXPECT_TRUE(std::is_sorted(root.begin(), root.end()));
    for (const auto& s : root) {
        EXPECT_EQ(s.rfind("/", 0), 0u);
        EXPECT_EQ(s.find('/', 1), std::string::npos) << s;
        EXPECT_NE(s[1], '.') << s;
    }
    ScopedEnv env("HOME", std::nullopt);
    // Without HOME, "~/" falls back to the root folder.
    EXPECT_EQ(suggest_dirs("~/"), suggest_dirs("//"));
}

TEST(SuggestLimit, TwentyFoundFirstInDirectoryOrderThenSorted) {
    Tree tree;
    for (int i = 0; i < 30; ++i) tree.folder("d" + std::to_string(i));
    List on_disk;
    DIR* d = ::opendir(tree.root().c_str());
    while (struct dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') on_disk.push_back(tree.root() + "/" + e->d_name);
    ::closedir(d);
    // The limit cuts in directory order and sorting comes after, so these need not be the
    // alphabetically first names.
    List first(on_disk.begin(), on_disk.begin() + kMaxSuggestions);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(suggest_dirs(tree.root() + "/d"), first);
}

TEST(TrimUnicode, BothEndsOnly) {
    EXPECT_EQ(trim_unicode(" \t\xE3\x80\x80 a b\xE2\x80\xA8\n"), "a b");
    EXPECT_EQ(trim_unicode("\xC2\xA0"), "");
    EXPECT_EQ(trim_unicode("x"), "x");
}

}  // namespace
}  // namespace vk::files
