/*
 * Checks the endpoints that list folders, read files and suggest folder names, against a real
 * server process over HTTP. The fixture builds a home with a registered project, an unregistered
 * folder beside it and links leading from one to the other, and starts the server once all of that
 * is on disk. A request names its base either by `root` or by `session`, and the rule most tests
 * circle around is that listing and plain reading stay inside that base, while a preview read may
 * leave it. Each test has its own home and server, so it is free to change the tree.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"

namespace vk::test {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::ordered_json;

// Limits the server is expected to apply: 256 KiB of text and 8 MiB for an image. The fixture
// sizes its large files from them, so a changed server limit has to be changed here too.
constexpr std::size_t kTextLimit = 262144;
constexpr std::size_t kImageLimit = 8388608;

// Sets access and modification time alike. With AT_SYMLINK_NOFOLLOW a link would get the time
// itself, not the file it points to.
void set_mtime(const std::string& path, time_t sec, long nsec) {
    struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Keeps the order of the rows, so a comparison with its result checks the sorting as well.
std::vector<std::string> names_of(const Json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["name"].get<std::string>());
    return out;
}

// A home folder with one registered project, a folder beside it that is not
// registered, and a server started on that home.
class FileRoutes : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string p = proj();
        for (const char* d : {"docs/deep", "src", ".hidden_dir"}) stdfs::create_directories(p + "/" + d);
        write_text(p + "/README.md", "# readme\n");
        // The fraction shows how milliseconds are formed: 987,654,321 ns must be listed as 987,
        // cut off and not rounded to 988.
        set_mtime(p + "/README.md", 1700000000, 987654321);
        write_text(p + "/docs/guide.md", "guide");
        write_text(p + "/docs/deep/more.md", "more");
        write_text(p + "/src/main.cpp", "int main() {}\n");
        write_text(p + "/.hidden_file", "h");
        // The length is given because the literal holds a NUL byte, where a plain C string would
        // end after `abc`.
        write_text(p + "/binary.bin", std::string("abc\0def", 7));
        // The filler changes from x to y exactly at the limit, so a cut even one byte too late
        // would show a y.
        write_text(p + "/large.txt", std::string(kTextLimit, 'x') + std::string(100, 'y'));
        // A lone E9 byte is not valid UTF-8; it and the two bytes in the next file's name make the
        // server substitute characters.
        write_text(p + "/latin1.txt", "caf\xE9");
        write_text(p + "/\xFF\xFEname.txt", "odd name");
        // The contents are only short words, not real image data, so the files can be recognised
        // by nothing but their extension. `f.WEBP` covers upper case.
        const char* images[][2] = {{"a.png", "png"}, {"b.jpg", "jpg"}, {"c.jpeg", "jpeg"},
                                   {"d.gif", "gif"}, {"e.bmp", "bmp"}, {"f.WEBP", "webp"}};
        for (auto& [name, content] : images) write_text(p + "/" + name, content);
        write_text(p + "/big.png", std::string(kImageLimit + 1, 'p'));
        // The target is relative to the folder that holds the link, so this leads to the project's
        // own `docs`.
        stdfs::create_directory_symlink("docs", p + "/inside_link");
        // Nothing has created the outside folder at this point. That does no harm, since a
        // symbolic link stores just a path.
        stdfs::create_directory_symlink(outside(), p + "/outside_link");
        stdfs::create_symlink(outside() + "/secret.txt", p + "/outside_file_link");

        // No earlier step makes this folder, nor .velkaro further down, so SetUp relies on
        // write_text to create missing parents.
        write_text(outside() + "/secret.txt", "secret");
        // Makes d100 to d124, five more than the 20 suggestions a request may return. The equal
        // width of the numbers makes text order and number order the same.
        for (int i = 0; i < 25; ++i) stdfs::create_directories(home.path() + "/many/d" + std::to_string(100 + i));
        stdfs::create_directories(home.path() + "/.hidden_home");

        Json project = {{"id", "p1"}, {"name", "proj"}, {"path", p}, {"is_git", false}, {"created_ms", 1}};
        write_text(home.path() + "/.velkaro/projects.json",
                   Json{{"projects", {project}}, {"order", Json::array()}, {"created", Json::object()}}.dump(2));
        // Started last, so the server finds the project list and the whole tree in place.
        ServerProcess::Options o;
        o.home = home.path();
        server = std::make_unique<ServerProcess>(o);
    }

    std::string proj() const { return home.path() + "/proj"; }
    std::string outside() const { return home.path() + "/outside"; }
    std::string root_query() const { return "root=" + url_encode(proj()); }

    // Returns the response whatever its status. An empty `lang` sends no Accept-Language header,
    // for which the server answers in Japanese.
    HttpResponse get(const std::string& target, const std::string& lang = {}) const {
        Headers h{{"Authorization", server->bearer()}};
        if (!lang.empty()) h.emplace_back("Accept-Language", lang);
        return http_request(server->port(), "GET", target, h);
    }
    // For requests that must succeed. Another status is recorded as a failure and gives JSON null,
    // because refusals are plain text that cannot be parsed.
    Json get_json(const std::string& target) const {
        auto r = get(target);
        EXPECT_EQ(r.status, 200) << target << ": " << r.body;
        EXPECT_EQ(r.header("content-type"), "application/json") << target;
        return r.status == 200 ? Json::parse(r.body) : Json();
    }
    // Leaves the preview parameter out unless asked for, so plain reads test the server's default.
    Json read(const std::string& path, bool preview = false) const {
        return get_json("/file?" + root_query() + "&path=" + url_encode(path) + (preview ? "&preview=true" : ""));
    }

    // The server is declared after the home and is therefore destroyed first, before the folder it
    // runs on.
    TempDir home;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(FileRoutes, ListingOrderAndFields) {
    Json rows = get_json("/files?" + root_query());
    // Folders come before files, and a link to a folder counts as one. Within each group letter
    // case is ignored: README.md follows outside_file_link, while by byte value its capital R
    // would come first. The two invalid bytes of the last name arrive as two U+FFFD characters.
    EXPECT_EQ(names_of(rows),
              (std::vector<std::string>{".hidden_dir", "docs", "inside_link", "outside_link", "src", ".hidden_file",
                                        "a.png", "b.jpg", "big.png", "binary.bin", "c.jpeg", "d.gif", "e.bmp",
                                        "f.WEBP", "large.txt", "latin1.txt", "outside_file_link", "README.md",
                                        "\xEF\xBF\xBD\xEF\xBF\xBDname.txt"}));
    for (const auto& r : rows) {
        if (r["name"] == "README.md") {
            // Compared as text, which fixes the order of the fields too; ordered_json keeps it as
            // received. The size 9 is `# readme` and its newline.
            EXPECT_EQ(r.dump(), R"({"name":"README.md","path":"README.md","is_dir":false,"size":9,)"
                                R"("modified_ms":1700000000987,"is_symlink":false})");
        }
        // The target holds the six bytes of `secret`; the link's own size would be the length of
        // the path it stores.
        if (r["name"] == "outside_file_link") {
            EXPECT_EQ(r["is_symlink"], true);
            EXPECT_EQ(r["size"], 6) << "the target's size";
        }
        // The link is shown as a folder although opening it is refused, as the next test checks.
        if (r["name"] == "outside_link") {
            EXPECT_EQ(r["is_dir"], true);
        }
    }

    // The token in the query works as well as the header; preview changes nothing here.
    auto by_query = http_request(server->port(), "GET",
                                 "/files?" + root_query() + "&path=.&preview=true&token=" + server->token());
    EXPECT_EQ(by_query.status, 200);
    EXPECT_EQ(Json::parse(by_query.body), rows);

    // Four spellings of one folder, among them a link and an absolute path. All must give the same
    // paths, relative to the project and with the link resolved to `docs`.
    for (const std::string& into : {std::string("docs"), std::string("inside_link"), std::string("./docs/"),
                                     proj() + "/docs"}) {
        Json nested = get_json("/files?" + root_query() + "&path=" + url_encode(into));
        std::vector<std::string> paths;
        for (const auto& r : nested) paths.push_back(r["path"]);
        EXPECT_EQ(paths, (std::vector<std::string>{"docs/deep", "docs/guide.md"})) << into;
    }

    // A direct child of a project is a base of its own.
    Json child = get_json("/files?root=" + url_encode(proj() + "/docs"));
    EXPECT_EQ(names_of(child), (std::vector<std::string>{"deep", "guide.md"}));
    EXPECT_EQ(child[0]["path"], "deep");
}

TEST_F(FileRoutes, RefusalsInBothLanguages) {
    const std::string root = root_query();
    struct Case {
        std::string target;
        int status;
        std::string ja, en;
    };
    // Some rows differ from what one might expect. `docs/../src` ends inside the project and is
    // still refused, so `..` is not allowed as such. A root may be a project or its direct child,
    // which rules out `docs/deep`, and also `outside_link`, whose target lies elsewhere. `/file`
    // without a path means the base itself, hence "Is a directory". The path with a NUL byte gets
    // 400, although it also holds `..`, which alone would give 403. A session parameter is judged
    // before the root beside it.
    const Case cases[] = {
        {"/files?" + root + "&path=outside_link", 403, "作業ディレクトリの外は開けません", "Outside the working directory"},
        {"/files?" + root + "&path=docs/../src", 403, "作業ディレクトリの外は開けません", "Outside the working directory"},
        {"/files?" + root + "&path=" + url_encode(outside()), 403, "作業ディレクトリの外は開けません",
         "Outside the working directory"},
        {"/file?" + root + "&path=outside_file_link", 403, "作業ディレクトリの外は開けません",
         "Outside the working directory"},
        {"/file?" + root + "&path=" + url_encode(outside() + "/secret.txt"), 403, "作業ディレクトリの外は開けません",
         "Outside the working directory"},
        {"/file?" + root + "&path=..%2Foutside%2Fsecret.txt", 403, "作業ディレクトリの外は開けません",
         "Outside the working directory"},
        {"/files?" + root + "&path=missing", 404, "見つかりません", "Not found"},
        {"/file?" + root + "&path=docs/missing.md", 404, "見つかりません", "Not found"},
        {"/files?" + root + "&path=README.md", 400, "ディレクトリではありません", "Not a directory"},
        {"/file?" + root + "&path=docs", 400, "ディレクトリは開けません", "Is a directory"},
        {"/file?" + root, 400, "ディレクトリは開けません", "Is a directory"},
        {"/files?" + root + "&path=docs%00/../../outside", 400, "パスに NUL 文字は使えません / A path cannot hold a NUL byte",
         "パスに NUL 文字は使えません / A path cannot hold a NUL byte"},
        {"/files?root=" + url_encode(outside()), 403, "登録済みプロジェクトの外です", "Outside the registered projects"},
        {"/files?root=" + url_encode(proj() + "/docs/deep"), 403, "登録済みプロジェクトの外です",
         "Outside the registered projects"},
        {"/files?root=" + url_encode(proj() + "/outside_link"), 403, "登録済みプロジェクトの外です",
         "Outside the registered projects"},
        {"/file?root=" + url_encode(home.path() + "/nope"), 404, "基準が見つかりません", "The base was not found"},
        {"/files?path=docs", 400, "基準が指定されていません", "No base was given"},
        {"/file?preview=true&path=" + url_encode(outside() + "/secret.txt"), 400, "基準が指定されていません",
         "No base was given"},
        {"/files?session=nope&" + root, 400, "セッション ID が不正です", "Bad session id"},
        {"/file?session=0b7c2a43-4c1e-4f7a-9a55-1d2e3f405162&root=" + url_encode(outside()), 404,
         "セッションがありません", "No such session"},
    };
    for (const auto& c : cases) {
        // Each target is requested three times. No header and a Japanese preference must both give
        // the Japanese text, so Japanese is the default.
        for (auto [lang, text] : {std::pair{std::string(), c.ja}, {std::string("ja-JP,en;q=0.5"), c.ja},
                                  {std::string("en-US"), c.en}}) {
            auto r = get(c.target, lang);
            EXPECT_EQ(r.status, c.status) << c.target << " [" << lang << "]";
            EXPECT_EQ(r.body, text) << c.target << " [" << lang << "]";
            EXPECT_EQ(r.header("content-type"), "text/plain; charset=utf-8") << c.target;
        }
    }
}

// The query is parsed before the token is checked: a bad `preview` value gives 400 even with a
// wrong bearer, and so does a repeated parameter without any valid header.
TEST_F(FileRoutes, TokenAndQueryRefusalsComeInTheFrameOrder) {
    const std::string root = root_query();
    const std::string tok = server->token();
    struct Case {
        std::string target;
        Headers headers;
        int status;
        std::string body_start;
    };
    // A header of another scheme, as in `Basic x`, does not count as a bearer, so the query token
    // is used and the read succeeds. A wrong `Bearer` header does count and is refused, right
    // query token or not.
    const Case cases[] = {
        {"/files?" + root, {}, 401, "unauthorized"},
        {"/file?" + root + "&path=README.md", {{"Accept-Language", "en"}}, 401, "unauthorized"},
        {"/dirs?path=%2F", {}, 401, "unauthorized"},
        {"/files?" + root + "&token=" + tok, {{"Authorization", "Bearer wrong"}}, 401, "unauthorized"},
        {"/file?" + root + "&path=README.md&token=" + tok, {{"Authorization", "Basic x"}}, 200, "{"},
        {"/file?" + root + "&preview=maybe", {{"Authorization", "Bearer wrong"}}, 400,
         "Failed to deserialize query string: "},
        {"/files?" + root + "&path=a&path=b", {}, 400, "Failed to deserialize query string: "},
        {"/files?" + root + "&token=" + tok + "&token=" + tok, {}, 400,
         "Failed to deserialize query string: duplicate field `token`"},
    };
    for (const auto& c : cases) {
        auto r = http_request(server->port(), "GET", c.target, c.headers);
        EXPECT_EQ(r.status, c.status) << c.target;
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(r.body.rfind(c.body_start, 0), 0u) << c.target << ": " << r.body;
    }
}

TEST_F(FileRoutes, ReadsWithTheirLimits) {
    Json readme = read("README.md");
    // canonical_path is absolute with links resolved, so the match also needs a home path that
    // itself contains no link.
    EXPECT_EQ(readme.dump(), R"({"path":"README.md","content":"# readme\n","truncated":false,"binary":false,)"
                             R"("size":9,"canonical_path":")" + proj() + R"(/README.md"})");

    Json bin = read("binary.bin");
    // A binary file yields no content, but its true size is still reported.
    EXPECT_EQ(bin["binary"], true);
    EXPECT_EQ(bin["content"], "");
    EXPECT_EQ(bin["size"], 7);

    Json large = read("large.txt");
    EXPECT_EQ(large["truncated"], true);
    // The size is that of the whole file, 262,244 bytes, while the content stops at the limit.
    EXPECT_EQ(large["size"], kTextLimit + 100);
    EXPECT_EQ(large["content"], std::string(kTextLimit, 'x'));

    EXPECT_EQ(read("latin1.txt")["content"], "caf\xEF\xBF\xBD");

    struct Image {
        const char* name;
        const char* base64;
    };
    // The encoded strings stand for the words SetUp wrote into the files. Three bytes fill one
    // group of four characters; the four bytes in c.jpeg and f.WEBP need a second group with
    // padding.
    const Image images[] = {{"a.png", "cG5n"},   {"b.jpg", "anBn"}, {"c.jpeg", "anBlZw=="},
                            {"d.gif", "Z2lm"},   {"e.bmp", "Ym1w"}, {"f.WEBP", "d2VicA=="}};
    for (const auto& img : images) {
        Json r = read(img.name);
        EXPECT_EQ(r["binary"], true) << img.name;
        EXPECT_EQ(r["content"], "") << img.name;
        EXPECT_EQ(r["image_base64"], img.base64) << img.name;
    }
    // One byte over the limit: the file is marked as truncated and no part of the image is sent.
    Json big = read("big.png");
    EXPECT_EQ(big["truncated"], true);
    EXPECT_EQ(big["binary"], true);
    EXPECT_EQ(big["content"], "");
    EXPECT_EQ(big["size"], kImageLimit + 1);
    // The field must be absent, not just empty, so a client can tell an image that was held back.
    EXPECT_FALSE(big.contains("image_base64"));

    // Through a link inside the base: the path as asked, the file it names.
    Json linked = read("inside_link/guide.md");
    EXPECT_EQ(linked["path"], "inside_link/guide.md");
    EXPECT_EQ(linked["canonical_path"], proj() + "/docs/guide.md");
}

// With preview the base no longer confines the read. Links leading out, absolute paths, `..` and
// `~/` are all followed, and the base serves only to resolve relative paths.
TEST_F(FileRoutes, PreviewsReadWhatTheClientNames) {
    struct Case {
        std::string path;
        std::string content;
        std::string canonical;
    };
    const Case cases[] = {
        {"outside_file_link", "secret", outside() + "/secret.txt"},
        {outside() + "/secret.txt", "secret", outside() + "/secret.txt"},
        {"../outside/secret.txt", "secret", outside() + "/secret.txt"},
        {"~/outside/secret.txt", "secret", outside() + "/secret.txt"},
        {"~/proj/docs/../README.md", "# readme\n", proj() + "/README.md"},
        {"docs/guide.md", "guide", proj() + "/docs/guide.md"},
    };
    for (const auto& c : cases) {
        Json r = read(c.path, true);
        // `path` repeats what was asked, `..` and `~` included; the resolved form is found in
        // canonical_path alone.
        EXPECT_EQ(r["path"], c.path);
        EXPECT_EQ(r["content"], c.content) << c.path;
        EXPECT_EQ(r["canonical_path"], c.canonical) << c.path;
    }
    auto missing = get("/file?" + root_query() + "&preview=true&path=" + url_encode("~/nothing.txt"), "en");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "Not found");
}

TEST_F(FileRoutes, FolderSuggestions) {
    const std::string h = home.path();
    std::vector<std::string> many;
    for (int i = 100; i < 120; ++i) many.push_back(h + "/many/d" + std::to_string(i));
    struct Case {
        std::string target;
        std::vector<std::string> expected;
        bool twenty_of_many = false;  // 25 folders match: any 20 of them, sorted
    };
    // No path, an empty one and `~/` all list the home. The part after the last slash is a prefix,
    // and hidden folders appear only if it starts with a dot. A leading blank is ignored. In
    // `proj/` neither link to a folder is suggested, and a parent that does not exist gives an
    // empty list, not an error.
    const Case cases[] = {
        {"/dirs", {h + "/many", h + "/outside", h + "/proj"}},
        {"/dirs?path=", {h + "/many", h + "/outside", h + "/proj"}},
        {"/dirs?path=" + url_encode("~/"), {h + "/many", h + "/outside", h + "/proj"}},
        {"/dirs?path=" + url_encode("~/."), {h + "/.hidden_home", h + "/.velkaro"}},
        {"/dirs?path=" + url_encode(" ~/pr"), {h + "/proj"}},
        {"/dirs?path=" + url_encode(h + "/proj/"), {h + "/proj/docs", h + "/proj/src"}},
        {"/dirs?path=" + url_encode(h + "/nope/x"), {}},
        {"/dirs?path=" + url_encode(h + "/many/d"), {}, true},
    };
    for (const auto& c : cases) {
        Json r = get_json(c.target);
        std::vector<std::string> got = r.get<std::vector<std::string>>();
        if (!c.twenty_of_many) {
            EXPECT_EQ(got, c.expected) << c.target;
            continue;
        }
        // Which 20 of the 25 come back is left open, so only the number, the sorting and the
        // prefix are checked.
        ASSERT_EQ(got.size(), 20u);
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        for (const auto& s : got) EXPECT_EQ(s.rfind(h + "/many/d1", 0), 0u) << s;
    }
}

TEST_F(FileRoutes, ASessionBaseIsItsWorkingFolder) {
    WsClient::Options options;
    options.target = ws_target(server->token());
    WsClient ws(server->port(), options);
    ASSERT_TRUE(ws.open());
    ws.until_type("welcome");
    // `cat` waits for input, so the session stays alive while the requests below refer to it. Its
    // folder is a level below the project on purpose.
    ws.send_json({{"type", "create"}, {"cols", 80}, {"rows", 24}, {"cwd", proj() + "/docs"}, {"cmd", {"/bin/cat"}}});
    Json attached = ws.until_type("attached");
    std::string id = attached["session_id"];
    ASSERT_FALSE(id.empty());

    // The session decides, even beside a root that would be refused.
    Json rows = get_json("/files?session=" + id + "&root=" + url_encode(outside()));
    EXPECT_EQ(names_of(rows), (std::vector<std::string>{"deep", "guide.md"}));
    Json guide = get_json("/file?session=" + id + "&path=guide.md");
    EXPECT_EQ(guide["content"], "guide");
    // README.md lies in the registered project, yet above the session's folder: the session's base
    // is the folder alone, not the project around it.
    auto up = get("/file?session=" + id + "&path=..%2FREADME.md", "en");
    EXPECT_EQ(up.status, 403);
    EXPECT_EQ(up.body, "Outside the working directory");

    // A removed working folder is a missing base.
    stdfs::remove_all(proj() + "/docs");
    // The answer differs from that for a missing `root`, which is "The base was not found".
    auto gone = get("/files?session=" + id, "en");
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body, "Not found");
}

// A name inside the project flips between an entry of its own and a link to
// one outside, as fast as the system allows, while the client reads through
// it: whichever it meets, what lies outside never comes back.
TEST_F(FileRoutes, AnEntrySwappedForALinkNeverLeadsOutside) {
    const std::string p = proj();
    write_text(p + "/flip", "inside");
    // Relative to the project folder, so the link reaches secret.txt in the unregistered folder
    // beside it.
    stdfs::create_symlink("../outside/secret.txt", p + "/flip.other");
    // Left empty, so a listing from inside names nothing. Through the link the listing would name
    // secret.txt, which lets one search for `secret` reveal both a leaked file and a leaked
    // listing.
    stdfs::create_directories(p + "/flipdir");
    stdfs::create_directory_symlink("../outside", p + "/flipdir.other");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        // Each swap exchanges the two names at once, so the name always exists.
        while (!stop.load())
            for (const char* name : {"/flip", "/flipdir"})
                ::renameat2(AT_FDCWD, (p + name + ".other").c_str(), AT_FDCWD, (p + name).c_str(), RENAME_EXCHANGE);
    });
    int inside = 0, refused = 0, leaked = 0;
    for (int i = 0; i < 1500; ++i) {
        auto read = get("/file?" + root_query() + "&path=flip", "en");
        auto listed = get("/files?" + root_query() + "&path=flipdir", "en");
        for (const auto* r : {&read, &listed}) {
            // The body is searched before the status is looked at, so a leak counts even within an
            // error reply.
            if (r->body.find("secret") != std::string::npos)
                ++leaked;
            else if (r->status == 200)
                ++inside;
            else
                ++refused;
        }
    }
    // The thread is stopped before the checks and before this scope ends: it uses `p` and `stop`
    // by reference, and destroying a thread that is still joinable terminates the program.
    stop = true;
    swapper.join();
    EXPECT_EQ(leaked, 0) << inside << " answered from inside, " << refused << " refused";
    // Without this the test would also pass if the server refused each of the 3000 requests.
    EXPECT_GT(inside, 0);
}

}  // namespace
}  // namespace vk::test
