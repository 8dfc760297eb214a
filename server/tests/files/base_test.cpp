/*
 * Checks how a file request's base folder is chosen and refused. It starts with the plain path
 * rule for registered projects, goes on to decoding the query string into a FileQuery, and ends
 * with file_base, which applies the rule to real folders and links in a temporary tree. Failures
 * carry a ready HTTP reply, which the tests move out through refusal().
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/base.h"
#include "tree.h"

namespace vk::files {
namespace {

TEST(RootCheck, AProjectFolderOrADirectChild) {
    const std::vector<std::string> projects = {"/work/app", "/srv"};
    struct Case {
        const char* root;
        bool accepted;
    };
    // Whole components are compared, so /work/apple is not taken for a child of /work/app. One
    // level below a project is accepted and two are not, and a trailing slash makes no difference.
    const Case cases[] = {
        {"/work/app", true},     {"/work/app/docs", true}, {"/work/app/docs/deep", false},
        {"/work/apple", false},  {"/work", false},         {"/srv/x", true},
        {"/work/app/", true},    {"/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(root_is_registered(c.root, projects), c.accepted) << c.root;
    EXPECT_TRUE(root_is_registered("/", {"/"}));
    EXPECT_TRUE(root_is_registered("/etc", {"/"}));
    EXPECT_FALSE(root_is_registered("/etc/x", {"/"}));
}

http::Request with_query(const std::string& query) {
    http::Request r;
    r.method = "GET";
    r.path = "/files";
    r.query = query;
    return r;
}

TEST(FileQueryDecoding, KeysPreviewAndRepeats) {
    // Percent escapes and plus signs are decoded, so %2Fa+b becomes "/a b". Keys the query does
    // not use, here token and other, are ignored rather than refused.
    auto full = take_file_query(with_query("preview=true&session=s&root=%2Fa+b&path=x%2Fy&token=t&other=1"));
    ASSERT_TRUE(full);
    EXPECT_TRUE(full->preview);
    EXPECT_EQ(full->session, "s");
    EXPECT_EQ(full->root, "/a b");
    EXPECT_EQ(full->path, "x/y");
    auto none = take_file_query(with_query(""));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->preview);
    EXPECT_EQ(none->path, "");

    // A repeated key is refused even when both values agree, as with root=a twice.
    for (const char* bad : {"preview=yes", "preview=", "preview=True", "path=a&path=b", "root=a&root=a"}) {
        auto r = take_file_query(with_query(bad));
        ASSERT_FALSE(r) << bad;
        auto reply = std::move(r).refusal();
        EXPECT_EQ(reply.status, 400) << bad;
        EXPECT_EQ(reply.body.rfind("Failed to deserialize query string: ", 0), 0u) << reply.body;
    }
}

TEST(FileBase, RootsAgainstTheRegisteredProjects) {
    test::Tree tree;
    tree.folder("proj/docs/deep");
    tree.folder("other");
    // This link looks like a direct child of the project but leads out of it, while alias lies
    // elsewhere and leads to the project.
    tree.link("proj/away", tree.at("other"));
    tree.link("alias", tree.at("proj"));
    RouteState state;
    state.project_store = std::make_shared<projects::SharedStore>();
    projects::Project p;
    p.id = "p";
    p.path = tree.at("proj");
    state.project_store->store.projects.push_back(p);

    struct Case {
        std::string session, root;
        int status;  // 200: accepted
        std::string base_or_text;
    };
    // Roots are resolved before they are compared. So alias is accepted and comes back as proj,
    // docs/.. also comes back as proj, and proj/away is refused because it resolves to other. A
    // malformed session id is refused even though the root beside it would pass.
    const Case cases[] = {
        {"", tree.at("proj"), 200, tree.at("proj")},
        {"", tree.at("alias"), 200, tree.at("proj")},
        {"", tree.at("proj/docs/"), 200, tree.at("proj/docs")},
        {"", tree.at("proj/docs/deep"), 403, "Outside the registered projects"},
        {"", tree.at("proj/away"), 403, "Outside the registered projects"},
        {"", tree.at("proj/docs/.."), 200, tree.at("proj")},
        {"", tree.at("missing"), 404, "The base was not found"},
        {"", "", 400, "No base was given"},
        {"not-a-uuid", tree.at("proj"), 400, "Bad session id"},
    };
    for (const auto& c : cases) {
        FileQuery q;
        q.session = c.session;
        q.root = c.root;
        auto base = file_base(state, q, Lang::En);
        if (c.status == 200) {
            ASSERT_TRUE(base) << c.root;
            EXPECT_EQ(*base, c.base_or_text);
        } else {
            ASSERT_FALSE(base) << c.root;
            auto reply = std::move(base).refusal();
            EXPECT_EQ(reply.status, c.status) << c.root;
            EXPECT_EQ(reply.body, c.base_or_text) << c.root;
        }
    }
}

}  // namespace
}  // namespace vk::files
