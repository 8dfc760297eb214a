/*
 * Exercises the three ways of reading a file: read_file, which stays inside a base folder,
 * preview_file, which opens whatever path the client names, and read_content, which is called
 * directly once. Each test writes small trees to disk, reads from them and checks the result's
 * fields or the error's kind and text. The limit tests build their contents from the library's own
 * constants, so they follow when a limit changes. Tests that use "~" set or remove HOME through
 * ScopedEnv for their own duration.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "files/reading.h"
#include "tree.h"

namespace vk::files {
namespace {

using test::ScopedEnv;
using test::Tree;
using Kind = FileError::Kind;

TEST(ReadLimits, TextBinaryAndImages) {
    Tree tree;
    struct Case {
        std::string name;
        std::string bytes;
        bool truncated;
        bool binary;
        std::string content;  // expected text, when not binary
        bool has_image;
    };
    std::string text_limit(kTextReadLimit, 'x');
    std::string image_limit(kImageReadLimit, 'p');
    // The NUL is the last byte the probe sees here, at index kNulProbeBytes - 1. In nul_after it
    // is the first byte beyond the probe, so that file counts as text and keeps its NUL.
    std::string nul_inside = std::string(kNulProbeBytes - 1, 'a') + '\0';
    std::string nul_after = std::string(kNulProbeBytes, 'a') + '\0';
    // The limit cuts "é" (two bytes) in half.
    std::string cut = std::string(kTextReadLimit - 1, 'x') + "\xC3\xA9";
    // The extension alone makes an image, in either case, whatever the bytes are. ".png" is a
    // hidden file without an extension, while "..png" has one. In "cut.txt" the half character
    // becomes a three-byte U+FFFD, so the content is two bytes longer than kTextReadLimit. An
    // image one byte over its limit is reported as truncated and carries no data at all.
    const Case cases[] = {
        {"empty.txt", "", false, false, "", false},
        {"at_limit.txt", text_limit, false, false, text_limit, false},
        {"over_limit.txt", text_limit + "y", true, false, text_limit, false},
        {"cut.txt", cut, true, false, std::string(kTextReadLimit - 1, 'x') + "\xEF\xBF\xBD", false},
        {"invalid.txt", "a\xFF" "b", false, false, "a\xEF\xBF\xBD" "b", false},
        {"nul_in_probe.bin", nul_inside, false, true, "", false},
        {"nul_after_probe.txt", nul_after, false, false, nul_after, false},
        {"image_at_limit.png", image_limit, false, true, "", true},
        {"image_over_limit.webp", image_limit + "p", true, true, "", false},
        {"PHOTO.JPG", "jpg", false, true, "", true},
        {"..png", "png", false, true, "", true},
        {".png", "hidden", false, false, "hidden", false},
        {"png", "plain", false, false, "plain", false},
        {"name.", "dot", false, false, "dot", false},
    };
    for (const auto& c : cases) {
        tree.file(c.name, c.bytes);
        auto r = read_file(tree.root(), c.name);
        ASSERT_TRUE(r) << c.name << ": " << r.error().message(Lang::En);
        EXPECT_EQ(r->path, c.name);
        // Holds only while the temporary folder's own path contains no links.
        EXPECT_EQ(r->canonical_path, tree.at(c.name));
        // The size is that of the whole file, even when the content was cut.
        EXPECT_EQ(r->size, c.bytes.size()) << c.name;
        EXPECT_EQ(r->truncated, c.truncated) << c.name;
        EXPECT_EQ(r->binary, c.binary) << c.name;
        // Compared as a bool so that a mismatch prints a length and not the whole text.
        EXPECT_EQ(r->content == c.content, true) << c.name << " content of " << r->content.size() << " bytes";
        EXPECT_EQ(r->image_base64.has_value(), c.has_image) << c.name;
        if (c.has_image) {
            // Base64 writes four characters for every three bytes begun: 3 bytes give 5 / 3 * 4 =
            // 4, and 4 bytes give 6 / 3 * 4 = 8.
            EXPECT_EQ(r->image_base64->size(), (c.bytes.size() + 2) / 3 * 4) << c.name;
        }
        EXPECT_EQ(r->to_json().contains("image_base64"), c.has_image) << c.name;
    }
}

TEST(ReadLimits, ImageBytesTravelAsStandardBase64) {
    Tree tree;
    struct Case {
        std::string bytes, base64;
    };
    // The lengths cover no padding, one "=" and two. FB FF BE splits into the six-bit values 62,
    // 63, 62, 62, which tell the standard alphabet ("+" and "/") from the URL one. The PNG bytes
    // need an explicit length because they end in a NUL.
    const Case cases[] = {
        {"", ""},         {"f", "Zg=="},      {"fo", "Zm8="},
        {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"\xFB\xFF\xBE", "+/++"},
        {std::string("\x89PNG\r\n\x1a\n\0", 9), "iVBORw0KGgoA"},
    };
    for (const auto& c : cases) {
        tree.file("i.gif", c.bytes);
        auto r = read_file(tree.root(), "i.gif");
        ASSERT_TRUE(r);
        // An empty image still has the field, holding an empty string; absence means there is no
        // image.
        ASSERT_TRUE(r->image_base64);
        EXPECT_EQ(*r->image_base64, c.base64);
        EXPECT_EQ(r->content, "");
    }
    tree.file("tiny.bmp", "BM");
    EXPECT_EQ(read_file(tree.root(), "tiny.bmp")->to_json().dump(),
              "{\"path\":\"tiny.bmp\",\"content\":\"\",\"truncated\":false,\"binary\":true,\"size\":2,"
              "\"canonical_path\":\"" + tree.at("tiny.bmp") + "\",\"image_base64\":\"Qk0=\"}");
}

TEST(ConfinedRead, KindOfFileAndPlace) {
    Tree tree, outside;
    outside.file("secret.txt", "secret");
    tree.file("notes.txt", "plain");
    tree.folder("dir");
    tree.link("link.png", "notes.txt");
    tree.link("out_link", outside.at("secret.txt"));
    tree.link("loop", "loop");
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a read that
    // opened it plainly would hang the test.
    ASSERT_EQ(::mkfifo(tree.at("pipe").c_str(), 0644), 0);

    auto through_link = read_file(tree.root(), "link.png");
    ASSERT_TRUE(through_link);
    EXPECT_FALSE(through_link->binary) << "the extension comes from the file, not the link";
    EXPECT_EQ(through_link->content, "plain");
    EXPECT_EQ(through_link->path, "link.png");
    EXPECT_EQ(through_link->canonical_path, tree.at("notes.txt"));

    // An absolute path is accepted as long as it lies inside the base.
    auto absolute = read_file(tree.root(), tree.at("notes.txt"));
    ASSERT_TRUE(absolute);
    EXPECT_EQ(absolute->content, "plain");

    struct Case {
        std::string requested;
        Kind kind;
        std::string text;
    };
    // The empty path names the base itself, hence a directory. "/dev/null" is refused for its
    // place before its kind matters, and "dir/../notes.txt" is refused although the file lies
    // inside.
    const Case cases[] = {
        {"", Kind::IsADirectory, ""},
        {"dir", Kind::IsADirectory, ""},
        {"missing.txt", Kind::NotFound, ""},
        {"pipe", Kind::Other, "通常ファイルではありません / Not a regular file"},
        {"/dev/null", Kind::Outside, ""},
        {"out_link", Kind::Outside, ""},
        {"dir/../notes.txt", Kind::Outside, ""},
        {"loop", Kind::Other, "Too many levels of symbolic links (os error 40)"},
    };
    for (const auto& c : cases) {
        auto r = read_file(tree.root(), c.requested);
        ASSERT_FALSE(r) << c.requested;
        EXPECT_EQ(r.error().kind, c.kind) << c.requested;
        if (!c.text.empty()) {
            EXPECT_EQ(r.error().message(Lang::En), c.text);
        }
    }
    // Called without a base, so the device gets past the check on place and reaches the one on the
    // kind of file.
    auto device = read_content("/dev/null", "/dev/null");
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().message(Lang::En), "通常ファイルではありません / Not a regular file");
}

TEST(Preview, ReadsWhatTheClientNamesAndEchoesItUnchanged) {
    Tree tree, home, elsewhere;
    tree.file("docs/a.md", "inside");
    home.file("notes/todo.txt", "at home");
    elsewhere.file("far.txt", "far away");
    ScopedEnv env("HOME", home.root());

    struct Case {
        std::string requested;
        std::string content;
        std::string canonical;
    };
    // Unlike read_file, a preview accepts ".." and files outside the base. The reply's path stays
    // as typed, while canonical_path shows where it led.
    const Case cases[] = {
        {"docs/a.md", "inside", tree.at("docs/a.md")},
        {"docs/../docs/a.md", "inside", tree.at("docs/a.md")},
        {elsewhere.at("far.txt"), "far away", elsewhere.at("far.txt")},
        {"~/notes/todo.txt", "at home", home.at("notes/todo.txt")},
        {"~/notes/../notes/todo.txt", "at home", home.at("notes/todo.txt")},
    };
    for (const auto& c : cases) {
        auto r = preview_file(tree.root(), c.requested);
        ASSERT_TRUE(r) << c.requested << ": " << r.error().message(Lang::En);
        EXPECT_EQ(r->path, c.requested);
        EXPECT_EQ(r->content, c.content);
        EXPECT_EQ(r->canonical_path, c.canonical);
    }

    auto dir = preview_file(tree.root(), "");
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().kind, Kind::IsADirectory);
    // A bare "~" is not taken for the home folder, which would have given IsADirectory.
    for (const char* missing : {"docs/none.md", "~/none", "~"}) {
        auto r = preview_file(tree.root(), missing);
        ASSERT_FALSE(r) << missing;
        EXPECT_EQ(r.error().kind, Kind::NotFound) << missing;
    }
    // The length of 11 keeps the NUL and the "x" behind it. Cut at the NUL, the path would name
    // the existing "docs/a.md" and the read would succeed.
    auto nul = preview_file(tree.root(), std::string("docs/a.md\0x", 11));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().kind, Kind::Other);
}

TEST(Preview, HomeUnsetMeansNotFound) {
    Tree tree;
    tree.file("x.txt", "x");
    // "x.txt" exists in the base, so falling back to that folder for "~/" would wrongly succeed.
    // The last check shows that plain paths do not need HOME.
    ScopedEnv env("HOME", std::nullopt);
    auto r = preview_file(tree.root(), "~/x.txt");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::NotFound);
    EXPECT_TRUE(preview_file(tree.root(), "x.txt"));
}

}  // namespace
}  // namespace vk::files
