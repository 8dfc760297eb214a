/*
 * Tests how a requested path is turned into a canonical one and how failures become replies. The
 * comparison helpers are checked on plain strings, with no files behind them. The Resolve fixture
 * then builds a base tree with links that stay inside, links that lead out and one that loops,
 * next to a second tree that must not be reachable. The last test pins the HTTP status and the
 * text in each language for the file errors.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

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
    // An empty result means the two paths are equal, while nullopt means the path is not under the
    // base. "/a/bc" starts with the characters of "/a/b" but has a different second component.
    // Doubled and trailing slashes do not count.
    const Case cases[] = {
        {"/a/b", "/a/b", ""},
        {"/a/b/", "/a//b", ""},
        {"/a/b/c/d", "/a/b", "c/d"},
        {"/a/bc", "/a/b", std::nullopt},
        {"/a", "/a/b", std::nullopt},
        {"/x", "/", "x"},
        {"a/b", "/a", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(relative_to(c.path, c.base), c.rel) << c.path << " under " << c.base;
        // A path also lies under itself, since an empty remainder is still a value.
        EXPECT_EQ(lies_under(c.path, c.base), c.rel.has_value()) << c.path;
    }
    EXPECT_TRUE(same_path("/a//b/", "/a/b"));
    EXPECT_FALSE(same_path("/a/b", "/a/b/c"));
}

class Resolve : public ::testing::Test {
protected:
    void SetUp() override {
        outside.file("secret.txt", "s");
        tree.file("docs/guide.md", "g");
        tree.file("src/main.cpp", "m");
        tree.link("in_link", "docs");
        tree.link("out_link", outside.root());
        tree.link("out_file_link", outside.at("secret.txt"));
        tree.link("loop", "loop");
    }
    Tree tree, outside;
};

TEST_F(Resolve, StaysInsideTheCanonicalBase) {
    const std::string base = tree.root();
    struct Case {
        std::string requested;
        std::optional<std::string> path;  // nothing: refused as outside
    };
    // "docs/../src" is refused although it would end inside. Existing and missing names outside
    // get the same answer, so the reply does not tell which of them exist.
    const Case cases[] = {
        {"", base},
        {".", base},
        {"docs", base + "/docs"},
        {"./docs/./guide.md", base + "/docs/guide.md"},
        {"docs//guide.md", base + "/docs/guide.md"},
        {base + "/src/main.cpp", base + "/src/main.cpp"},
        {"in_link", base + "/docs"},
        // Missing names inside come back as built, for the read to report.
        {"missing.txt", base + "/missing.txt"},
        {"docs/missing/deeper", base + "/docs/missing/deeper"},
        {"docs/../src", std::nullopt},
        {"..", std::nullopt},
        {"/", std::nullopt},
        {outside.at("secret.txt"), std::nullopt},
        {outside.at("missing"), std::nullopt},
        {"out_link", std::nullopt},
        {"out_file_link", std::nullopt},
        {"out_link/secret.txt", std::nullopt},
        {"out_link/missing", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = resolve(base, c.requested);
        if (c.path) {
            ASSERT_TRUE(r) << c.requested << ": " << r.error().message(Lang::En);
            EXPECT_EQ(*r, *c.path) << c.requested;
        } else {
            // The message reads *r only when the assertion fails, which is just when r holds a
            // path.
            ASSERT_FALSE(r) << c.requested << " gave " << *r;
            EXPECT_EQ(r.error().kind, Kind::Outside) << c.requested;
        }
    }
}

TEST_F(Resolve, BaseThroughALinkGivesCanonicalPaths) {
    Tree holder;
    holder.link("base", tree.root());
    auto r = resolve(holder.at("base"), "docs/guide.md");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, tree.at("docs/guide.md"));
    // An absolute path through the same link is compared once canonical.
    auto through_absolute = resolve(holder.at("base"), holder.at("base") + "/docs");
    ASSERT_TRUE(through_absolute);
    EXPECT_EQ(*through_absolute, tree.at("docs"));
}

TEST_F(Resolve, MissingBaseNulAndUnresolvableNames) {
    // The base has to exist, even though a missing name below it is let through.
    auto missing = resolve(tree.at("gone"), "docs");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, Kind::NotFound);

    // The length of 15 carries the text past the NUL. Without it the string would end at "docs",
    // an existing folder, and resolve without error.
    auto nul = resolve(tree.root(), std::string("docs\0/../../etc", 15));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().kind, Kind::Other);
    EXPECT_EQ(nul.error().message(Lang::Ja), "パスに NUL 文字は使えません / A path cannot hold a NUL byte");

    // A link loop cannot be resolved, but its folder lies inside: the read reports it.
    auto loop = resolve(tree.root(), "loop");
    ASSERT_TRUE(loop);
    EXPECT_EQ(*loop, tree.at("loop"));
}

TEST(FileErrorReply, StatusAndBothLanguages) {
    struct Case {
        FileError error;
        int status;
        const char* ja;
        const char* en;
    };
    // Outside and not-found have statuses of their own; the other errors here share 400. The
    // regular-file error puts both languages into one text, and system errors stay in English for
    // either.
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
        // file_error returns status and text as a pair, so one comparison covers both.
        EXPECT_EQ(file_error(c.error, Lang::Ja), std::make_pair(c.status, std::string(c.ja)));
        EXPECT_EQ(file_error(c.error, Lang::En), std::make_pair(c.status, std::string(c.en)));
    }
}

}  // namespace
}  // namespace vk::files
