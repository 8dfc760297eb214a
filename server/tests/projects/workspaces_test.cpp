/*
 * Checks how project folders are listed, created and removed as workspaces, from text helpers up
 * to calls that run git in temporary folders. The first tests feed hand-written values to path
 * comparison, session placement, worktree-list parsing and the branch-name rules. The fixture
 * tests register a project in a shared store, call list, create or remove on it, then compare the
 * result with the folders on disk, git's own answers and the store's record of created names. That
 * record decides the discovered flag, so several tests follow one name through creation, listing
 * and removal.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "git_fixture.h"
#include "projects/git.h"
#include "projects/workspaces.h"
#include "support/temp_dir.h"

namespace vk::projects {
namespace {

namespace stdfs = std::filesystem;
using test::git;
using test::make_repo;
using test::TempDir;
using test::write_text;

std::vector<std::string> names_of(const std::vector<Workspace>& ws) {
    std::vector<std::string> out;
    for (const auto& w : ws) out.push_back(w.name);
    return out;
}

// The pointer aims into ws, so it holds only as long as that vector does. Calls on a temporary
// listing must use the result within the same expression, as the checks of discovered do. A
// missing name gives nullptr.
const Workspace* named(const std::vector<Workspace>& ws, const std::string& name) {
    for (const auto& w : ws)
        if (w.name == name) return &w;
    return nullptr;
}

// A shared prefix is not enough: /p/app-old begins with /p/app yet is outside it, because the next
// character is no slash. A slash at the end of either side changes nothing.
TEST(IsUnder, ComparesWholeFolderNamesAsText) {
    struct Case {
        std::string path, base;
        bool under;
    };
    const Case cases[] = {
        {"/p/app", "/p/app", true},   {"/p/app/src", "/p/app", true}, {"/p/app-old", "/p/app", false},
        {"/p/app/", "/p/app", true},  {"/p/ap", "/p/app", false},     {"/p/app/x", "/p/app/", true},
        {"/anything", "/", true},     {"/p", "/p/app", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_under(c.path, c.base), c.under) << c.path << " in " << c.base;
}

// /p/app/src/x lies under both /p and /p/app and goes to the longer path, while /p/app-old falls
// back to /p. A session under no workspace, such as /q, is dropped. Paths are compared as written,
// so /alias/p/lib does not reach /p/lib.
TEST(AttachSessions, EachSessionGoesToTheInnermostWorkspaceWorkingOnesFirst) {
    std::vector<Workspace> ws(3);
    ws[0].path = "/p";
    ws[1].path = "/p/app";
    ws[2].path = "/p/lib";
    // The last number decides the activity: 2999 still counts as working and 3000 is idle, which
    // sessions 5 and 2 pin from both sides.
    const std::vector<SessionInput> sessions = {
        {"1", "root", "other", "/p", 10},
        {"2", "deep", "claude", "/p/app/src/x", 3000},
        {"3", "sibling", "other", "/p/app-old", 0},
        {"4", "outside", "other", "/q", 0},
        {"5", "app", "codex", "/p/app", 2999},
        {"6", "link", "other", "/alias/p/lib", 0},
    };
    attach_sessions(ws, sessions);
    auto ids = [](const Workspace& w) {
        std::vector<std::string> out;
        for (const auto& s : w.sessions) out.push_back(s.id + ":" + s.activity);
        return out;
    };
    EXPECT_EQ(ids(ws[0]), (std::vector<std::string>{"1:working", "3:working"}));
    // Session 5 comes after 2 in the input but is working, so it moves ahead of the idle one.
    EXPECT_EQ(ids(ws[1]), (std::vector<std::string>{"5:working", "2:idle"}));
    EXPECT_TRUE(ws[2].sessions.empty());
    EXPECT_EQ(ws[1].sessions[1].to_json().dump(),
              R"({"id":"2","name":"deep","agent":"claude","activity":"idle","cwd":"/p/app/src/x"})");
}

// The sample mixes CRLF and plain line ends, trailing spaces, a detached and a bare entry, and a
// last block with no newline after it. A worktree line opens the next entry even without a blank
// line before it, as /other followed by /last shows.
TEST(WorktreeList, ReadsPathsAndBranchesOfThePorcelainForm) {
    TempDir dir;
    stdfs::create_directories(dir / "real");
    stdfs::create_directory_symlink(dir / "real", dir / "alias");
    // The expected path is canonical because the parser resolves links in a path that exists:
    // alias comes back as real. /no/such/place cannot be resolved and is kept as text, without its
    // trailing spaces.
    std::string real = stdfs::canonical(dir / "real").string();
    std::string out = "worktree " + dir / "alias" + "\r\nHEAD 0123\r\nbranch refs/heads/main\r\n\r\n" +
                      "worktree /no/such/place  \nHEAD 4567\ndetached\n\n" +
                      "worktree /bare\nbare\n\n" +
                      "worktree /other\nbranch refs/remotes/x\n" + "worktree /last\nbranch refs/heads/feature/a";
    auto list = git::parse_worktree_list(out);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].path, real);
    EXPECT_EQ(list[0].branch, "main");
    EXPECT_EQ(list[1].path, "/no/such/place");
    EXPECT_EQ(list[1].branch, std::nullopt);
    EXPECT_EQ(list[2].branch, std::nullopt);
    // Only refs/heads/ is cut off; another ref keeps its full name, which tells it apart from a
    // local branch.
    EXPECT_EQ(list[3].branch, "refs/remotes/x");
    EXPECT_EQ(list[4].path, "/last");
    EXPECT_EQ(list[4].branch, "feature/a");
    // A branch line with no worktree line before it belongs to nothing and adds no entry.
    EXPECT_TRUE(git::parse_worktree_list("branch refs/heads/x\n").empty());
}

TEST(BranchNames, FollowGitsRulesForRefNames) {
    for (const char* good : {"main", "feature/a", "x-1", "@", "a@b", "ü", "v1.2", "a.b/c"})
        EXPECT_TRUE(git::is_valid_branch_name(good)) << good;
    // Each part between slashes is judged by itself, so a/.x and a/x.lock/b fail although the
    // whole name neither starts with a dot nor ends in .lock. A leading dash is refused too, since
    // git would read such a name as an option.
    for (const char* bad : {"", "-x", "--force", "HEAD", "a..b", ".x", "a/.x", "x.lock", "a/x.lock/b", "a.",
                            "a/", "/a", "a//b", "a b", "a~1", "a^", "a:b", "a?", "a*", "a[b", "a\\b", "x@{1}",
                            "a\x7f", "a\tb"})
        EXPECT_FALSE(git::is_valid_branch_name(bad)) << bad;
}

// Each test gets its own folder and store, so names remembered in one never show in another.
class Workspaces : public ::testing::Test {
protected:
    // A project folder registered in the shared store.
    Project add(const std::string& folder) {
        // The folder exists before it is registered, and the git tests also make their repository
        // before calling this.
        stdfs::create_directories(folder);
        auto p = register_project(shared.store, folder, std::nullopt);
        EXPECT_TRUE(p);
        return *p;
    }
    TempDir dir;
    SharedStore shared;
};

// The root stays first whatever its name: plain would otherwise stand between eve and target.
// Lower-casing puts A before b, and Émile comes last because the UTF-8 bytes of É sort after the
// ASCII letters.
TEST_F(Workspaces, ListsTheRootThenVisibleSubfoldersByLowerCasedName) {
    Project p = add(dir / "plain");
    // target/inner checks that only direct children are listed: target appears and inner does not.
    for (const char* sub : {"b", "A", "Émile", "eve", ".hidden", "target/inner"})
        stdfs::create_directories(dir / "plain/" + sub);
    // A plain file and a link to a folder sit beside the real folders, and both must be left out
    // of the listing.
    write_text(dir / "plain/file", "x");
    stdfs::create_directory_symlink(dir / "plain/target", dir / "plain/link");
    auto ws = list_workspaces(shared, p.id, {});
    ASSERT_TRUE(ws) << ws.error().message(Lang::En);
    EXPECT_EQ(names_of(*ws), (std::vector<std::string>{"plain", "A", "b", "eve", "target", "Émile"}));
    const auto& root = (*ws)[0];
    // The whole JSON text is compared, which fixes the field order and shows that a missing branch
    // or parent is written as null. The id is the project's id, a colon and the path.
    EXPECT_EQ(root.to_json().dump(), R"({"id":")" + p.id + ":" + p.path + R"(","project_id":")" + p.id +
                                         R"(","name":"plain","path":")" + p.path +
                                         R"(","branch":null,"is_root":true,"parent_id":null,"discovered":false,"sessions":[]})");
    const Workspace* b = named(*ws, "b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->path, p.path + "/b");
    EXPECT_EQ(b->id, p.id + ":" + p.path + "/b");
    EXPECT_FALSE(b->is_root);
    EXPECT_TRUE(b->discovered);
    EXPECT_EQ(b->branch, std::nullopt);
}

TEST_F(Workspaces, GitProjectsShowTheBranchOfEachWorktreeInside) {
    make_repo(dir / "repo");
    Project p = add(dir / "repo");
    git(p.path, {"worktree", "add", "-q", "-b", "feature", p.path + "/wt"});
    git(p.path, {"worktree", "add", "-q", "--detach", p.path + "/detached"});
    // This worktree belongs to the repository but lies outside the project folder, so it must not
    // be listed.
    git(p.path, {"worktree", "add", "-q", "-b", "away", dir / "outside"});
    stdfs::create_directory(p.path + "/plain");
    auto ws = list_workspaces(shared, p.id, {});
    ASSERT_TRUE(ws);
    EXPECT_EQ(names_of(*ws), (std::vector<std::string>{"repo", "detached", "plain", "wt"}));
    EXPECT_EQ((*ws)[0].branch, "main");
    EXPECT_EQ(named(*ws, "wt")->branch, "feature");
    EXPECT_EQ(named(*ws, "detached")->branch, std::nullopt);
    // This folder sits inside the repository's own working tree, yet it is no worktree and shows
    // no branch, not main.
    EXPECT_EQ(named(*ws, "plain")->branch, std::nullopt);
}

TEST_F(Workspaces, ListingFailuresAndSessions) {
    Project p = add(dir / "p");
    stdfs::create_directory(dir / "p/app");
    auto ws = list_workspaces(shared, p.id, {{"s1", "n", "claude", p.path + "/app/src", 5000},
                                             {"s2", "m", "other", p.path, 0}});
    ASSERT_TRUE(ws);
    ASSERT_EQ(ws->size(), 2u);
    ASSERT_EQ((*ws)[0].sessions.size(), 1u);
    EXPECT_EQ((*ws)[0].sessions[0].id, "s2");
    ASSERT_EQ((*ws)[1].sessions.size(), 1u);
    EXPECT_EQ((*ws)[1].sessions[0].activity, "idle");

    auto unknown = list_workspaces(shared, "nope", {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), ProjectError::not_found());

    // The project stays registered while its folder goes, so the failure is the system's ENOENT
    // and not the not_found of an unknown id.
    stdfs::remove_all(dir / "p");
    auto gone = list_workspaces(shared, p.id, {});
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), ProjectError::os(ENOENT));
}

// Each bad name is tried with a real id and an unknown one. Both must give InvalidName; a lookup
// done first would answer not_found for the second.
TEST_F(Workspaces, BadNamesAreRefusedBeforeTheProjectIsLookedUp) {
    Project p = add(dir / "p");
    // The limit lies between 100 and 101 characters: 101 is refused here and 100 is created at the
    // end. The explicit length 3 keeps the NUL, since a bare literal would end after the a.
    const std::string names[] = {"",  "a/b", "a\\b", "..", "x..y", ".hidden", std::string(101, 'n'),
                                 std::string("a\0b", 3)};
    for (const auto& name : names) {
        for (const std::string& id : {p.id, std::string("nope")}) {
            auto w = create_worktree(shared, id, name, std::nullopt, Lang::En);
            ASSERT_FALSE(w);
            EXPECT_EQ(w.error().kind(), ProjectError::Kind::InvalidName);
        }
    }
    auto nul = create_worktree(shared, p.id, std::string("a\0b", 3), std::nullopt, Lang::En);
    // The NUL is shown as U+FFFD. The literal is split before the b because b is a hex digit and
    // would be read as part of the escape.
    EXPECT_EQ(nul.error().message(Lang::En), "That name cannot be used: a\xEF\xBF\xBD" "b");
    EXPECT_EQ(create_worktree(shared, "nope", "ok", std::nullopt, Lang::En).error(), ProjectError::not_found());
    auto longest = create_worktree(shared, p.id, std::string(100, 'n'), std::nullopt, Lang::En);
    EXPECT_TRUE(longest);
    EXPECT_TRUE(stdfs::is_directory(p.path + "/" + std::string(100, 'n')));
}

TEST_F(Workspaces, OutsideGitAPlainFolderIsMadeAndRemembered) {
    Project p = add(dir / "p");
    // Without git the branch is not looked at: this text has a space, which the branch rules
    // refuse, and the folder is made all the same with a null branch.
    auto w = create_worktree(shared, p.id, "feature", std::string("ignored branch"), Lang::Ja);
    ASSERT_TRUE(w) << w.error().message(Lang::En);
    EXPECT_EQ(w->to_json().dump(), R"({"id":")" + p.id + ":" + p.path + R"(/feature","project_id":")" + p.id +
                                       R"(","name":"feature","path":")" + p.path +
                                       R"(/feature","branch":null,"is_root":false,"parent_id":null,"discovered":false,"sessions":[]})");
    EXPECT_TRUE(stdfs::is_directory(p.path + "/feature"));
    // The store keeps the bare name under the project's id. This record makes the next listing
    // report discovered as false.
    EXPECT_EQ(shared.store.created[p.id], std::vector<std::string>{"feature"});
    EXPECT_FALSE(named(*list_workspaces(shared, p.id, {}), "feature")->discovered);

    for (Lang lang : {Lang::Ja, Lang::En}) {
        auto again = create_worktree(shared, p.id, "feature", std::nullopt, lang);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message(lang), lang == Lang::Ja ? "使えない名前です: feature は既にあります"
                                                                : "That name cannot be used: feature already exists");
    }
    // A link is something, even when it points nowhere.
    stdfs::create_directory_symlink(dir / "nowhere", p.path + "/dangling");
    EXPECT_EQ(create_worktree(shared, p.id, "dangling", std::nullopt, Lang::En).error().kind(),
              ProjectError::Kind::InvalidName);
    // Making the folder through the link would have created its target, so the target's absence
    // shows that the link was not followed.
    EXPECT_FALSE(stdfs::exists(dir / "nowhere"));
    // A name refused because something is already there is not remembered, unlike the one that
    // fails on a busy branch in the next test.
    EXPECT_EQ(shared.store.created[p.id], std::vector<std::string>{"feature"});
}

TEST_F(Workspaces, GitWorktreesOnNewExistingAndBusyBranches) {
    make_repo(dir / "repo");
    Project p = add(dir / "repo");
    // Made but not checked out anywhere, so a worktree may take it. main is checked out in the
    // root, which makes it the busy one.
    git(p.path, {"branch", "existing"});

    // With no branch given, the folder's name also becomes the name of a new branch.
    auto fresh = create_worktree(shared, p.id, "fresh", std::nullopt, Lang::En);
    ASSERT_TRUE(fresh) << fresh.error().message(Lang::En);
    EXPECT_EQ(fresh->branch, "fresh");
    EXPECT_EQ(git(p.path + "/fresh", {"branch", "--show-current"}), "fresh\n");

    auto named_branch = create_worktree(shared, p.id, "other", std::string("existing"), Lang::En);
    ASSERT_TRUE(named_branch) << named_branch.error().message(Lang::En);
    EXPECT_EQ(named_branch->branch, "existing");
    EXPECT_EQ(git(p.path + "/other", {"branch", "--show-current"}), "existing\n");

    auto busy = create_worktree(shared, p.id, "busy", std::string("main"), Lang::En);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error(), ProjectError::branch_in_use("main"));

    auto listed = list_workspaces(shared, p.id, {});
    ASSERT_TRUE(listed);
    EXPECT_EQ(named(*listed, "fresh")->branch, "fresh");
    EXPECT_EQ(named(*listed, "other")->branch, "existing");
    EXPECT_FALSE(named(*listed, "other")->discovered);
    // A failed creation still leaves its name remembered.
    EXPECT_EQ(shared.store.created[p.id], (std::vector<std::string>{"fresh", "other", "busy"}));
}

TEST_F(Workspaces, BranchNamesGitWouldRefuseNeverReachIt) {
    make_repo(dir / "repo");
    Project p = add(dir / "repo");
    struct Case {
        std::string name;
        std::optional<std::string> branch;
        std::string shown;
    };
    // Both sources of a branch name are covered: w1 to w4 pass one, and "with space" passes none,
    // so the folder's name is used and fails as a branch name. An empty branch is an error and not
    // the same as none.
    const Case cases[] = {
        {"w1", std::string("--orphan"), "--orphan"},
        {"w2", std::string(""), ""},
        {"w3", std::string("a..b"), "a..b"},
        {"with space", std::nullopt, "with space"},
        {"w4", std::string("x\0y", 3), "x\xEF\xBF\xBDy"},
    };
    for (const auto& c : cases) {
        auto w = create_worktree(shared, p.id, c.name, c.branch, Lang::En);
        ASSERT_FALSE(w) << c.name;
        EXPECT_EQ(w.error(), ProjectError::invalid_name(c.shown));
        EXPECT_FALSE(stdfs::exists(p.path + "/" + c.name));
    }
    // main alone remains, so no refused case left a branch behind.
    EXPECT_EQ(git(p.path, {"branch", "--list"}), "* main\n");
}

TEST_F(Workspaces, GitFailuresCarryGitsOwnWords) {
    Project p = add(dir / "fake");
    // Registered as git, but no repository behind it.
    stdfs::create_directory(dir / "fake/.git");
    // The project was added before .git existed, so the flag is switched on by hand. Index 0 is
    // right because the store holds this one project.
    shared.store.projects[0].is_git = true;
    auto w = create_worktree(shared, p.id, "w", std::nullopt, Lang::En);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().kind(), ProjectError::Kind::Git);
    // git's message is quoted untranslated, so the Japanese text begins the same way. The newline
    // at its end is cut.
    EXPECT_TRUE(w.error().message(Lang::Ja).starts_with("git: fatal: ")) << w.error().message(Lang::Ja);
    EXPECT_FALSE(w.error().text().ends_with("\n"));
}

TEST_F(Workspaces, RemovingTakesOnlyAVisibleDirectChild) {
    make_repo(dir / "repo");
    Project p = add(dir / "repo");
    ASSERT_TRUE(create_worktree(shared, p.id, "wt", std::nullopt, Lang::En));
    stdfs::create_directories(p.path + "/plain/deeper");
    stdfs::create_directory_symlink(p.path + "/plain", p.path + "/link");
    write_text(p.path + "/file", "x");

    struct Case {
        std::string path;
        ProjectError error;
    };
    // The place of a path is judged apart from what is there. The root, a deeper folder and the
    // parent are no direct children and give not_a_directory; a direct child that is missing,
    // hidden, a file or a link gives not_found. Writing link/ or link/. must not get past the link
    // check. The last path has a NUL after plain, where a C call would stop reading and hit the
    // real folder.
    const Case cases[] = {
        {p.path, ProjectError::not_a_directory()},
        {p.path + "/", ProjectError::not_a_directory()},
        {p.path + "/plain/deeper", ProjectError::not_a_directory()},
        {dir.path(), ProjectError::not_a_directory()},
        {p.path + "/missing", ProjectError::not_found()},
        {p.path + "/file", ProjectError::not_found()},
        {p.path + "/.git", ProjectError::not_found()},
        {p.path + "/link", ProjectError::not_found()},
        {p.path + "/link/", ProjectError::not_found()},
        {p.path + "/link/.", ProjectError::not_found()},
        {p.path + std::string("/plain\0/x", 9), ProjectError::not_found()},
    };
    for (const auto& c : cases) {
        auto r = remove_worktree(shared, p.id, c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error(), c.error) << c.path;
    }
    EXPECT_TRUE(stdfs::is_directory(p.path + "/.git"));
    EXPECT_TRUE(stdfs::is_directory(p.path + "/plain/deeper"));
    EXPECT_EQ(remove_worktree(shared, "nope", p.path + "/wt").error(), ProjectError::not_found());

    // One trailing slash on a real child is accepted. Removal clears three things, each checked
    // below: the folder, git's own worktree entry and the remembered name.
    ASSERT_TRUE(remove_worktree(shared, p.id, p.path + "/wt/"));
    EXPECT_FALSE(stdfs::exists(p.path + "/wt"));
    EXPECT_EQ(git(p.path, {"worktree", "list", "--porcelain"}).find("/wt"), std::string::npos);
    EXPECT_TRUE(shared.store.created[p.id].empty());

    // This folder was not made through create_worktree and still holds deeper, yet it is removed
    // whole. The link to it and the file are not listed afterwards.
    ASSERT_TRUE(remove_worktree(shared, p.id, p.path + "/plain"));
    EXPECT_FALSE(stdfs::exists(p.path + "/plain"));
    EXPECT_EQ(names_of(*list_workspaces(shared, p.id, {})), std::vector<std::string>{"repo"});
}

// Removal must forget the name; were it still remembered, the folder made by hand would not be
// listed as discovered.
TEST_F(Workspaces, AFolderMadeAgainByHandAfterRemovalIsDiscovered) {
    Project p = add(dir / "p");
    ASSERT_TRUE(create_worktree(shared, p.id, "w", std::nullopt, Lang::En));
    EXPECT_FALSE(named(*list_workspaces(shared, p.id, {}), "w")->discovered);
    ASSERT_TRUE(remove_worktree(shared, p.id, p.path + "/w"));
    stdfs::create_directory(p.path + "/w");
    EXPECT_TRUE(named(*list_workspaces(shared, p.id, {}), "w")->discovered);
}

}  // namespace
}  // namespace vk::projects
