/*
 * Checks that a requested path can be opened only if it stays inside a base folder. The first test
 * covers the textual comparison of paths; the fixture then builds one tree to serve as the base
 * and a second one outside it, joined by links, and runs open_beneath over them. What open_beneath
 * finds is handed to open_regular_file, which must notice if the name has since come to mean
 * something else. The last test covers how a FileError becomes a status and a text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

#include "files/beneath.h"
#include "files/paths.h"
#include "tree.h"

namespace vk::files {
namespace {

using test::Tree;
using Kind = FileError::Kind;

TEST(PathCompare, ComponentsNotCharacters) {
    struct Case {
        const char* path;
        const char* base;
        std::optional<std::string> rel;
    };
    // An empty result means the two paths are the same, while nullopt means the path is not under
    // the base. Repeated and trailing slashes are ignored, and /a/bc is not under /a/b although
    // the characters match.
    const Case cases[] = {
        {"/a/b", "/a/b", ""},         {"/a/b/", "/a//b", ""},
        {"/a/b/c/d", "/a/b", "c/d"},  {"/a/bc", "/a/b", std::nullopt},
        {"/a", "/a/b", std::nullopt}, {"/x", "/", "x"},
        {"a/b", "/a", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relative_to(c.path, c.base), c.rel) << c.path << " under " << c.base;
        EXPECT_EQ(lies_under(c.path, c.base), c.rel.has_value()) << c.path;
    }
    EXPECT_TRUE(same_path("/a//b/", "/a/b"));
    EXPECT_FALSE(same_path("/a/b", "/a/b/c"));
}

class Beneath : public ::testing::Test {
protected:
    // Links that stay inside: in_link, abs_in_link and docs/up_link. Links that leave: out_link,
    // out_file_link and up_out_link, whose target climbs from docs to the root and then to its
    // parent. The loop link points at itself and can never be resolved.
    void SetUp() override {
        outside.file("secret.txt", "s");
        tree.file("docs/guide.md", "g");
        tree.file("src/main.cpp", "m");
        tree.link("in_link", "docs");
        tree.link("abs_in_link", tree.at("src/main.cpp"));
        tree.link("docs/up_link", "../src");
        tree.link("out_link", outside.root());
        tree.link("out_file_link", outside.at("secret.txt"));
        tree.link("up_out_link", "docs/../..");
        tree.link("loop", "loop");
    }
    Tree tree, outside;
};

TEST_F(Beneath, StaysInsideTheCanonicalBase) {
    const std::string base = tree.root();
    struct Case {
        std::string requested;
        std::string path;  // empty: refused with `kind`
        // Rows that give an empty path and no kind therefore expect Outside.
        Kind kind = Kind::Outside;
    };
    // A ".." in the request is refused even where it would stay inside, as in docs/../src, yet one
    // inside a link's target is followed, as in docs/up_link. Missing names outside the base give
    // Outside rather than NotFound, so the answer does not tell whether they exist.
    const Case cases[] = {
        {"", base},
        {".", base},
        {"docs", base + "/docs"},
        {"./docs/./guide.md", base + "/docs/guide.md"},
        {"docs//guide.md", base + "/docs/guide.md"},
        {base + "/src/main.cpp", base + "/src/main.cpp"},
        {"in_link", base + "/docs"},
        {"in_link/guide.md", base + "/docs/guide.md"},
        {"abs_in_link", base + "/src/main.cpp"},
        {"docs/up_link/main.cpp", base + "/src/main.cpp"},
        {"missing.txt", "", Kind::NotFound},
        {"docs/missing/deeper", "", Kind::NotFound},
        {"docs/../src", ""},
        {"..", ""},
        {"/", ""},
        {outside.at("secret.txt"), ""},
        {outside.at("missing"), ""},
        {"out_link", ""},
        {"out_file_link", ""},
        {"out_link/secret.txt", ""},
        {"out_link/missing", ""},
        {"up_out_link", ""},
        {"loop", "", Kind::Other},
        {"docs/guide.md/deeper", "", Kind::Other},
    };
    for (const auto& c : cases) {
        auto r = open_beneath(base, c.requested);
        if (!c.path.empty()) {
            ASSERT_TRUE(r) << c.requested << ": " << r.error().message(Lang::En);
            EXPECT_EQ(r->path, c.path) << c.requested;
            EXPECT_EQ(base + (r->relative.empty() ? "" : "/" + r->relative), c.path) << c.requested;
            struct stat st {};
            ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
            // Comparing inode numbers shows that the entry really opened is the one named; a
            // correct path string alone would not prove it.
            EXPECT_EQ(r->st.st_ino, st.st_ino) << c.requested << " opened another entry than its path names";
        } else {
            ASSERT_FALSE(r) << c.requested << " gave " << r->path;
            EXPECT_EQ(r.error().kind, c.kind) << c.requested << ": " << r.error().message(Lang::En);
        }
    }
}

// Results are given under the real folder, not under the link that was used to reach it.
TEST_F(Beneath, BaseThroughALinkGivesCanonicalPaths) {
    Tree holder;
    holder.link("base", tree.root());
    auto r = open_beneath(holder.at("base"), "docs/guide.md");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, tree.at("docs/guide.md"));
    EXPECT_EQ(r->relative, "docs/guide.md");
    // An absolute path through the same link is compared once canonical.
    auto through_absolute = open_beneath(holder.at("base"), holder.at("base") + "/docs");
    ASSERT_TRUE(through_absolute);
    EXPECT_EQ(through_absolute->path, tree.at("docs"));
}

TEST_F(Beneath, MissingBaseNulAndUnresolvableNames) {
    auto missing = open_beneath(tree.at("gone"), "docs");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::NotFound);

    // The explicit length of 15 keeps the bytes after the NUL. Without it the string would end at
    // "docs", which is a valid request, and nothing would be tested.
    auto nul = open_beneath(tree.root(), std::string("docs\0/../../etc", 15));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().kind, Kind::Other);
    EXPECT_EQ(nul.error().message(Lang::Ja), "パスに NUL 文字は使えません / A path cannot hold a NUL byte");

    auto loop = open_beneath(tree.root(), "loop");
    ASSERT_FALSE(loop);
    // Error 40 is ELOOP on Linux; the number differs on some other systems.
    EXPECT_EQ(loop.error().message(Lang::En), "Too many levels of symbolic links (os error 40)");
}

TEST_F(Beneath, AFileSwappedAfterTheWalkIsNotOpened) {
    tree.file("flip", "inside");
    // The same result is used for both attempts below, so each compares the current entry with the
    // one found here.
    auto found = open_beneath(tree.root(), "flip");
    ASSERT_TRUE(found);
    ASSERT_EQ(::unlink(tree.at("flip").c_str()), 0);
    tree.link("flip", outside.at("secret.txt"));
    auto as_link = open_regular_file(*found);
    ASSERT_FALSE(as_link);
    EXPECT_EQ(as_link.error().kind, Kind::Outside);

    ASSERT_EQ(::unlink(tree.at("flip").c_str()), 0);
    // The new file is regular and lies inside the base, but it is not the entry that was found, so
    // it is refused with the same kind as the link.
    tree.file("flip", "another file under the same name");
    auto replaced = open_regular_file(*found);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().kind, Kind::Outside);
}

TEST(FileErrorReply, StatusAndBothLanguages) {
    struct Case {
        FileError error;
        int status;
        const char* ja;
        const char* en;
    };
    // The system's own error 2 gives 400, although its text also reports a missing file; only the
    // not_found kind gives 404. The texts for a non-regular file and for system errors are the
    // same in both languages.
    const Case cases[] = {
        {FileError::outside(), 403, "作業ディレクトリの外は開けません", "Outside the working directory"},
        {FileError::not_found(), 404, "見つかりません", "Not found"},
        {FileError::not_a_directory(), 400, "ディレクトリではありません", "Not a directory"},
        {FileError::is_a_directory(), 400, "ディレクトリは開けません", "Is a directory"},
        {FileError::not_a_regular_file(), 400, "通常ファイルではありません / Not a regular file",
         "通常ファイルではありません / Not a regular file"},
        {FileError::os(2), 400, "No such file or directory (os error 2)", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_error(c.error, Lang::Ja), std::make_pair(c.status, std::string(c.ja)));
        EXPECT_EQ(file_error(c.error, Lang::En), std::make_pair(c.status, std::string(c.en)));
    }
}

}  // namespace
}  // namespace vk::files
