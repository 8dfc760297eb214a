/*
 * Tests for the project store: registering folders, listing and ordering projects, the JSON file
 * they are kept in, and the errors shown to users. Tests that touch the disk work mainly in a
 * temporary folder of their own, and those that depend on HOME set it through a guard. Pure
 * ordering and text tests fill the store's fields directly and skip registration. Store::load and
 * save are checked as a pair, since what one writes the other must read back unchanged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/time.h"
#include "projects/error.h"
#include "projects/store.h"
#include "support/temp_dir.h"

namespace vk::projects {
namespace {

namespace stdfs = std::filesystem;
using test::read_text;
using test::TempDir;
using test::write_text;

// Lower-case digits without leading zeros, so 255 gives "ff". The id test builds its expected ids
// from this form.
std::string hex(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Sets HOME for one test and puts the old value back.
class HomeGuard {
public:
    explicit HomeGuard(const std::optional<std::string>& value) {
        // The value is copied at once, because the text getenv points to may change with the next
        // setenv.
        if (const char* v = std::getenv("HOME")) old_ = v;
        // An empty optional removes the variable, which is a different case from setting it to an
        // empty string.
        if (value)
            ::setenv("HOME", value->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    ~HomeGuard() {
        if (old_)
            ::setenv("HOME", old_->c_str(), 1);
        else
            ::unsetenv("HOME");
    }

private:
    // Empty when HOME was not set at all, so that the destructor removes it again.
    std::optional<std::string> old_;
};

// Name and path follow from the id, so projects with different ids differ in all three and a
// mix-up shows in a comparison.
Project project(std::string id, std::uint64_t created_ms, bool pinned = false) {
    Project p;
    p.id = std::move(id);
    p.name = p.id;
    p.path = "/p/" + p.id;
    p.created_ms = created_ms;
    p.pinned = pinned;
    return p;
}

std::vector<std::string> ids_of(const std::vector<Project>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.id);
    return out;
}

class Register : public ::testing::Test {
protected:
    void SetUp() override {
        stdfs::create_directories(dir / "proj");
        // The temporary folder may itself lie behind a symbolic link. Registration gives resolved
        // paths, so the expected one is resolved too.
        folder = stdfs::canonical(dir / "proj").string();
    }
    TempDir dir;
    std::string folder;
    Store store;
};

TEST_F(Register, EveryWayOfNamingAFolderGivesItsCanonicalPathAndOnlyOneProject) {
    // With the temporary folder as HOME, "~/proj" names the same folder as the other forms below.
    HomeGuard home(dir.path());
    stdfs::create_directory_symlink(dir / "proj", dir / "link");
    const std::string forms[] = {
        folder,
        "~/proj",
        dir / "proj/.",
        dir / "proj/",
        dir / "link",
        dir / "proj/../proj",
        stdfs::relative(folder, stdfs::current_path()).string(),
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form);
        // A new store for each form; in a shared one the second form would be refused as already
        // registered.
        Store fresh;
        auto p = register_project(fresh, form, std::nullopt);
        ASSERT_TRUE(p) << p.error().message(Lang::En);
        EXPECT_EQ(p->path, folder);
        EXPECT_EQ(p->name, "proj");
        EXPECT_EQ(fresh.projects, std::vector<Project>{*p});
    }
    // Now one store holds the folder, and each spelling of it must be recognised as the same one,
    // including the form that was registered.
    ASSERT_TRUE(register_project(store, folder, std::nullopt));
    for (const auto& form : forms) {
        auto again = register_project(store, form, std::nullopt);
        ASSERT_FALSE(again) << form;
        EXPECT_EQ(again.error(), ProjectError::already_registered());
    }
    EXPECT_EQ(store.size(), 1u);
}

TEST_F(Register, RefusesWhatIsNoFolderAndLeavesTheStoreAlone) {
    write_text(dir / "file", "x");
    struct Case {
        std::string path;
        std::optional<std::string> name;
        ProjectError error;
    };
    // The lengths passed to std::string keep the NUL inside the text. In the last row the path is
    // good and the name is at fault; the error shows its NUL as the replacement character, bytes
    // EF BF BD.
    const Case cases[] = {
        {dir / "missing", std::nullopt, ProjectError::not_a_directory()},
        {dir / "file", std::nullopt, ProjectError::not_a_directory()},
        {"", std::nullopt, ProjectError::not_a_directory()},
        // Cut at the NUL, the path would name the project folder itself.
        {folder + std::string("\0/x", 3), std::nullopt, ProjectError::not_a_directory()},
        {folder, std::string("a\0b", 3), ProjectError::invalid_name("a\xEF\xBF\xBD" "b")},
    };
    for (const auto& c : cases) {
        auto p = register_project(store, c.path, c.name);
        ASSERT_FALSE(p) << c.path;
        EXPECT_EQ(p.error(), c.error);
    }
    EXPECT_TRUE(store.projects.empty());
}

TEST_F(Register, ANameWithoutVisibleCharactersGivesTheFolderName) {
    struct Case {
        std::optional<std::string> given;
        std::string name;
    };
    // A given name is either used exactly, outer blanks included, or replaced by the folder name
    // when nothing in it is visible.
    const Case cases[] = {
        {std::nullopt, "proj"},
        {"", "proj"},
        {"   ", "proj"},
        {"\t\n", "proj"},
        {"\xE3\x80\x80", "proj"},  // an ideographic space
        {" My app ", " My app "},
        {"アプリ", "アプリ"},
    };
    for (const auto& c : cases) {
        Store fresh;
        auto p = register_project(fresh, folder, c.given);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name, c.name);
    }
    // The root has no last path component to take a name from, so the path itself serves as the
    // name.
    auto root = register_project(store, "/", std::nullopt);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "/");
    EXPECT_EQ(root->path, "/");
}

TEST_F(Register, GitIsSeenThroughADotGitFolderOrFile) {
    stdfs::create_directories(dir / "repo/.git");
    stdfs::create_directories(dir / "linked");
    // A linked worktree has a file here instead of a folder. The target it names does not exist,
    // which shows that the presence of ".git" is enough.
    write_text(dir / "linked/.git", "gitdir: elsewhere\n");
    for (auto [name, is_git] : {std::pair{"repo", true}, {"linked", true}, {"proj", false}}) {
        auto p = register_project(store, dir / name, std::nullopt);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->is_git, is_git) << name;
        EXPECT_FALSE(p->pinned);
        EXPECT_TRUE(p->accounts.empty());
    }
}

TEST_F(Register, IdsStayDistinctWithinOneMillisecondAndNeverReuseALingeringId) {
    // An id is the creation time in milliseconds as hex, followed directly by the process id as
    // hex.
    std::string pid = hex(static_cast<std::uint64_t>(::getpid()));
    // Ids of removed projects stay in the order and the made-folder record.
    std::uint64_t now = now_ms();
    std::set<std::string> stale;
    // Takes the ids of the 500 milliseconds from now to now + 499, and the line after the
    // assignment takes now + 500 through the other record. A registration in that span has to move
    // on past all of them, whichever record holds the id.
    for (std::uint64_t ms = now; ms < now + 500; ++ms) stale.insert(hex(ms) + pid);
    store.order.assign(stale.begin(), stale.end());
    store.created[hex(now + 500) + pid] = {"made"};

    std::set<std::string> ids;
    // Thirty registrations can easily share a millisecond, so the clock alone would give repeated
    // ids; the set size at the end shows that none occurred.
    for (int i = 0; i < 30; ++i) {
        std::string name = "p" + std::to_string(i);
        stdfs::create_directory(dir / name);
        auto p = register_project(store, dir / name, std::nullopt);
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->id.ends_with(pid)) << p->id;
        EXPECT_FALSE(stale.count(p->id)) << p->id;
        EXPECT_NE(p->id, hex(now + 500) + pid);
        ids.insert(p->id);
        EXPECT_GE(p->created_ms, now);
    }
    EXPECT_EQ(ids.size(), 30u);
}

TEST(StoreOrder, ListsPinnedFirstThenTheUsersOrderThenTheOldest) {
    Store s;
    s.projects = {project("a", 30), project("b", 20), project("c", 10), project("d", 5)};
    // "zz" names no project. It is passed over in the listing but stays in the stored order.
    s.order = {"c", "zz", "a"};
    // Not in the order: d and b, oldest first.
    EXPECT_EQ(ids_of(s.ordered()), (std::vector<std::string>{"c", "a", "d", "b"}));
    ASSERT_TRUE(s.set_pinned("b", true));
    // Pinning moves b to the front of the listing only; the stored order is left as it was.
    EXPECT_EQ(ids_of(s.ordered()), (std::vector<std::string>{"b", "c", "a", "d"}));
    EXPECT_EQ(s.order, (std::vector<std::string>{"c", "zz", "a"}));

    // An entry in the order is not enough to make an id known; there must be a project with it.
    auto unknown = s.set_pinned("zz", true);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), ProjectError::not_found());

    Store ties;
    // With equal creation times the listing keeps the sequence in which the projects are stored.
    ties.projects = {project("x", 7), project("y", 7), project("z", 7)};
    EXPECT_EQ(ids_of(ties.ordered()), (std::vector<std::string>{"x", "y", "z"}));
}

TEST(StoreOrder, SetOrderKeepsEachKnownIdOnceAndAppendsTheMissing) {
    struct Case {
        std::vector<std::string> given, stored;
    };
    // In the first row b is kept once, zz is dropped, and a and c follow. Missing ids are added in
    // the sequence of the project list and not by age: c is the oldest here, yet an empty request
    // gives a, b, c.
    const Case cases[] = {
        {{"b", "b", "zz"}, {"b", "a", "c"}},
        {{}, {"a", "b", "c"}},
        {{"c", "a", "b"}, {"c", "a", "b"}},
        {{"zz", "c", "c", "a", "c"}, {"c", "a", "b"}},
    };
    for (const auto& c : cases) {
        Store s;
        s.projects = {project("a", 3), project("b", 2), project("c", 1)};
        // An earlier order that must be gone afterwards, since the new one replaces it whole.
        s.order = {"old"};
        s.set_order(c.given);
        EXPECT_EQ(s.order, c.stored);
    }
}

TEST(StoreFile, WritesThePrettyFormWithKeysInOrder) {
    EXPECT_EQ(Store{}.to_text(), "{\n  \"projects\": [],\n  \"order\": [],\n  \"created\": {}\n}");

    Store s;
    Project p = project("18f3a", 1700000000000, true);
    p.name = "アプリ";
    p.is_git = true;
    // Given out of alphabetical order; the text below must list the keys sorted.
    p.accounts = {{"gemini", "g"}, {"claude", "c"}, {"codex", "x"}};
    s.projects = {p, project("b", 2)};
    s.order = {"b"};
    // "gone" belongs to no project and has an empty list, yet it has to survive writing and
    // reading.
    s.created = {{"18f3a", {"w1", "w2"}}, {"gone", {}}};
    const char* expected = R"({
  "projects": [
    {
      "id": "18f3a",
      "name": "アプリ",
      "path": "/p/18f3a",
      "is_git": true,
      "created_ms": 1700000000000,
      "pinned": true,
      "accounts": {
        "claude": "c",
        "codex": "x",
        "gemini": "g"
      }
    },
    {
      "id": "b",
      "name": "b",
      "path": "/p/b",
      "is_git": false,
      "created_ms": 2,
      "pinned": false,
      "accounts": {}
    }
  ],
  "order": [
    "b"
  ],
  "created": {
    "18f3a": [
      "w1",
      "w2"
    ],
    "gone": []
  }
})";
    EXPECT_EQ(s.to_text(), expected);
    // Reading the expected text back must give equal fields, so writer and reader agree on the
    // format.
    auto back = Store::from_text(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->projects, s.projects);
    EXPECT_EQ(back->order, s.order);
    EXPECT_EQ(back->created, s.created);
}

TEST(StoreFile, ReadsDefaultsAndIgnoresUnknownKeysButRefusesABrokenShape) {
    // Holds just the five fields a project must have. "pinned", "accounts", "order" and "created"
    // are left out and take their defaults; "x" and "more" are unknown keys.
    const std::string minimal =
        R"({"x": 1, "projects": [{"id": "a", "name": "n", "path": "/a", "is_git": false, "created_ms": 5, "more": {}}]})";
    auto s = Store::from_text(minimal);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->projects.size(), 1u);
    EXPECT_FALSE(s->projects[0].pinned);
    EXPECT_TRUE(s->projects[0].accounts.empty());
    EXPECT_TRUE(s->order.empty());
    EXPECT_TRUE(s->created.empty());

    // Adds one member to an otherwise complete project, so a refusal can only come from that
    // member.
    auto with = [](const std::string& member) {
        return R"({"projects": [{"id": "a", "name": "n", "path": "/a", "is_git": false, "created_ms": 5)" + member +
               "}]}";
    };
    // One bad part spoils the whole text; no partial store is given. A key may be left out but not
    // set to null, as the "pinned" rows show. A repeated key, a negative or fractional time and a
    // string that is not UTF-8 are refused as well.
    const std::string broken[] = {
        "{}",
        R"({"projects": {}})",
        R"([])",
        "not json",
        R"({"projects": [], "projects": []})",
        "{\"projects\": [], \"order\": [\"\xff\"]}",
        R"({"projects": [], "order": "a"})",
        R"({"projects": [], "order": [1]})",
        R"({"projects": [], "created": {"a": "w"}})",
        R"({"projects": [{"id": "a"}]})",
        R"({"projects": [{"id": "a", "name": "n", "path": "/a", "is_git": false, "created_ms": -5}]})",
        R"({"projects": [{"id": "a", "name": "n", "path": "/a", "is_git": false, "created_ms": 5.5}]})",
        R"({"projects": [{"id": "a", "name": "n", "path": "/a", "is_git": "no", "created_ms": 5}]})",
        with(R"(, "pinned": "yes")"),
        with(R"(, "pinned": null)"),
        with(R"(, "accounts": {"claude": 1})"),
        with(R"(, "accounts": [])"),
    };
    for (const auto& text : broken) EXPECT_FALSE(Store::from_text(text)) << text;
}

TEST(StoreFile, AMissingFileLoadsEmptyAndTheFirstSaveMakesItsFolder) {
    TempDir dir;
    std::string path = dir / "a/b/projects.json";
    Store s = Store::load(path);
    EXPECT_EQ(s.size(), 0u);
    // Loading alone creates nothing; the file and its folders appear with the first save.
    EXPECT_FALSE(test::exists(path));
    s.projects = {project("a", 1)};
    ASSERT_TRUE(s.save(path));
    EXPECT_EQ(read_text(path), s.to_text());
    EXPECT_EQ(Store::load(path).projects, s.projects);
    // One entry in the folder means the save left no temporary file beside the result.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir / "a/b"), stdfs::directory_iterator()), 1);
}

TEST(StoreFile, AnUnusableFileIsMovedAsideWhenLoaded) {
    TempDir dir;
    std::string path = dir / "projects.json";
    // Text cut short, bytes that are not UTF-8, and valid JSON of the wrong shape must all be
    // handled alike.
    for (const std::string bad : {"{\"projects\": [", "\xff\xfe", "{\"projects\": 3}"}) {
        // Each round starts with an empty folder, because the counts below would include files
        // from the round before.
        stdfs::remove_all(dir.path());
        stdfs::create_directories(dir.path());
        write_text(path, bad);
        Store s = Store::load(path);
        EXPECT_EQ(s.size(), 0u);
        EXPECT_FALSE(test::exists(path));
        std::vector<std::string> aside;
        for (const auto& e : stdfs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with("projects.json.broken-")) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        // The user's data is kept byte for byte under the new name, so it can still be repaired by
        // hand.
        EXPECT_EQ(read_text(aside[0]), bad);
        s.projects = {project("a", 1)};
        ASSERT_TRUE(s.save(path));
        EXPECT_EQ(read_text(path), s.to_text());
        // Only the file that was there at start is moved aside.
        ASSERT_TRUE(s.save(path));
        // Two entries: the file moved aside and the current one. The second save neither moved the
        // good file nor left another behind.
        EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 2);
    }
}

TEST(StoreFile, AFailedSaveGivesTheSystemTextAndKeepsTheStore) {
    TempDir dir;
    write_text(dir / "file", "x");
    Store s;
    s.projects = {project("a", 1)};
    // "file" is a regular file, so a path below it cannot be created and the system reports
    // ENOTDIR.
    auto saved = s.save(dir / "file/projects.json");
    ASSERT_FALSE(saved);
    std::string text = std::system_category().message(ENOTDIR) + " (os error " + std::to_string(ENOTDIR) + ")";
    EXPECT_EQ(saved.error(), ProjectError::io(text));
    // The system's own text is passed on as it is, so the Japanese message is the same string.
    EXPECT_EQ(saved.error().message(Lang::Ja), text);
    EXPECT_EQ(s.size(), 1u);
}

TEST(StoreFile, ForgetDropsEveryOccurrenceAndKeepsTheEntry) {
    Store s;
    s.created = {{"a", {"w", "x", "w"}}};
    forget(s, "a", "w");
    // Forgetting something under an unknown id must not add an entry for that id, which the
    // comparison below would show.
    forget(s, "b", "w");
    EXPECT_EQ(s.created, (std::map<std::string, std::vector<std::string>>{{"a", {"x"}}}));
    forget(s, "a", "x");
    EXPECT_EQ(s.created, (std::map<std::string, std::vector<std::string>>{{"a", {}}}));
}

TEST(Expand, OnlyATildeSlashWithAHomeIsExpanded) {
    {
        HomeGuard home("/home/u");
        // A tilde counts only at the very start and with a slash right after it, so "~", "~u/x"
        // and " ~/a" stay as they are. In "~//abs" the part after "~/" is itself an absolute path
        // and replaces the home folder instead of being joined to it.
        const std::pair<std::string, std::string> cases[] = {
            {"~/a/b", "/home/u/a/b"}, {"~/", "/home/u/"},     {"~", "~"},        {"~u/x", "~u/x"},
            {"~//abs", "/abs"},       {"a/~/b", "a/~/b"},     {" ~/a", " ~/a"},  {"/x", "/x"},
        };
        for (const auto& [in, out] : cases) EXPECT_EQ(expand(in), out) << in;
    }
    // The block above has ended, so the first guard has already put HOME back. This one removes
    // it, and the tilde stays in the path.
    HomeGuard no_home(std::nullopt);
    EXPECT_EQ(expand("~/a"), "~/a");
}

TEST(ProjectErrors, EachKindHasItsTextInBothLanguagesAndItsStatus) {
    struct Case {
        ProjectError error;
        int status;
        std::string ja, en;
    };
    // The detail given to an error appears in its text unchanged, even when empty. Git and system
    // errors read the same in both languages, as only the detail and a fixed prefix or suffix make
    // up their text.
    const Case cases[] = {
        {ProjectError::not_found(), 404, "見つかりません", "Not found"},
        {ProjectError::not_a_directory(), 400, "ディレクトリではありません", "Not a directory"},
        {ProjectError::already_registered(), 409, "既に登録されています", "Already registered"},
        {ProjectError::invalid_name("x"), 400, "使えない名前です: x", "That name cannot be used: x"},
        {ProjectError::invalid_name(""), 400, "使えない名前です: ", "That name cannot be used: "},
        {ProjectError::branch_in_use("main"), 400, "main は別のワークスペースで使用中です",
         "main is in use by another workspace"},
        {ProjectError::git("fatal: no"), 400, "git: fatal: no", "git: fatal: no"},
        {ProjectError::os(ENOENT), 400, "No such file or directory (os error 2)",
         "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(Lang::Ja), c.ja);
        EXPECT_EQ(c.error.message(Lang::En), c.en);
        for (Lang lang : {Lang::Ja, Lang::En}) {
            // The reply must carry the same text as the message, while the status depends on the
            // kind of error and not on the language.
            auto r = project_error(c.error, lang);
            EXPECT_EQ(r.status, c.status) << c.en;
            EXPECT_EQ(r.body, c.error.message(lang));
            EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
        }
    }
}

}  // namespace
}  // namespace vk::projects
