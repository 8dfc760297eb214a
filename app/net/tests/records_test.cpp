/*
 * Checks how the server's JSON records become the client's structs: the values read, the defaults
 * for absent keys, and which wrong types throw base::JsonTypeError. Records are built from short
 * literals through J and the fromJson of each type. The last test feeds the same texts to the
 * quick session list reader and to the tree reader, and requires equal lists wherever the quick
 * one accepts the text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "net/records.h"

namespace vk::net {
namespace {

// Throws on text that is not JSON, so a typing slip in a literal shows as a parse error and not as
// a JsonTypeError from the record.
Json J(const char* text) { return Json::parse(text); }

TEST(Records, SessionInfoReadsItsFieldsAndDefaults) {
    // The cwd is null and account_id is a number here, and the record still reads: null stands for
    // absent, and a key the record does not check may hold another type.
    SessionInfo s = SessionInfo::fromJson(J(R"({"id":"i","name":"n","command":"claude","status":"running",)"
                                            R"("idle_ms":42,"agent":"claude","cwd":null,"cols":80,"rows":24,)"
                                            R"("created_at_ms":1,"buffered_bytes":9,"pid":77,"account_id":5})"));
    EXPECT_EQ(s.id, QStringLiteral("i"));
    EXPECT_EQ(s.name, QStringLiteral("n"));
    EXPECT_EQ(s.command, QStringLiteral("claude"));
    EXPECT_EQ(s.idleMs, 42);
    EXPECT_EQ(s.agent, QStringLiteral("claude"));
    EXPECT_TRUE(s.isRunning());

    // An empty object is a valid record. Its status becomes "unknown", which is not "running", so
    // a session without a status does not count as running.
    SessionInfo d = SessionInfo::fromJson(J("{}"));
    EXPECT_EQ(d.status, QStringLiteral("unknown"));
    EXPECT_EQ(d.agent, QStringLiteral("shell"));
    EXPECT_EQ(d.idleMs, 0);
    EXPECT_FALSE(d.isRunning());
}

// Activity follows from two fields: a status other than exactly "running" gives Exited whatever
// the idle time, and a running session turns from Working to Idle at 3000 ms.
TEST(Records, ActivityRule) {
    struct Case {
        const char* json;
        AgentActivity expected;
    };
    // The pair 2999 and 3000 pins the border, with 3000 itself already idle. A missing idle_ms
    // reads as 0 and so gives Working, and "Running" with a capital gives Exited because the
    // comparison is case-sensitive.
    const Case cases[] = {
        {R"({"status":"running","idle_ms":0})", AgentActivity::Working},
        {R"({"status":"running","idle_ms":2999})", AgentActivity::Working},
        {R"({"status":"running","idle_ms":3000})", AgentActivity::Idle},
        {R"({"status":"running"})", AgentActivity::Working},
        {R"({"status":"exited","idle_ms":0})", AgentActivity::Exited},
        {R"({"status":"Running","idle_ms":0})", AgentActivity::Exited},
        {R"({"idle_ms":10})", AgentActivity::Exited},
    };
    for (const Case& c : cases) EXPECT_EQ(SessionInfo::fromJson(J(c.json)).activity(), c.expected) << c.json;
}

TEST(Records, AValueOfAnotherTypeFailsTheRecord) {
    using Reader = std::function<void(const Json&)>;
    // Each reader drops the record it makes, since the table asks only whether reading throws.
    // They are named variables because the cases below keep pointers to them.
    const Reader session = [](const Json& j) { SessionInfo::fromJson(j); };
    const Reader project = [](const Json& j) { Project::fromJson(j); };
    const Reader workspace = [](const Json& j) { Workspace::fromJson(j); };
    const Reader account = [](const Json& j) { AgentAccount::fromJson(j); };
    const Reader entry = [](const Json& j) { FileEntry::fromJson(j); };
    const Reader content = [](const Json& j) { FileContent::fromJson(j); };
    const Reader chat = [](const Json& j) { ChatMessage::fromJson(j); };
    struct Case {
        // Used in the failure message alone, to tell which reader a row belongs to.
        const char* record;
        const Reader* read;
        const char* json;
        bool fails;
    };
    // Whole-number fields differ in strictness: a session's idle_ms refuses 5.0, because JSON with
    // a decimal point is parsed as a floating value, while a file entry takes a size of 12.5. An
    // account's label is the field here that must be present: absent and null fail, yet an empty
    // text passes. Errors in nested records reach the outer one, as the workspace with a session
    // whose cwd is 5 shows.
    const Case cases[] = {
        {"session", &session, R"({"idle_ms":"5"})", true},
        {"session", &session, R"({"idle_ms":5.0})", true},
        {"session", &session, R"({"id":7})", true},
        {"session", &session, R"({"cwd":1})", true},
        {"session", &session, R"({"pid":"77"})", true},
        {"session", &session, R"({"buffered_bytes":1.5})", true},
        {"session", &session, R"({"cols":null,"pid":null,"cwd":null})", false},
        {"session", &session, R"([])", true},
        {"project", &project, R"({"accounts":{"claude":3}})", true},
        {"project", &project, R"({"accounts":[]})", true},
        {"project", &project, R"({"is_git":"true"})", true},
        {"project", &project, R"({"created_ms":"whenever","accounts":null})", false},
        {"workspace", &workspace, R"({"branch":1})", true},
        {"workspace", &workspace, R"({"sessions":[1]})", true},
        {"workspace", &workspace, R"({"sessions":[{"cwd":5}]})", true},
        {"workspace", &workspace, R"({"sessions":{}})", true},
        {"workspace", &workspace, R"({"parent_id":5,"branch":null})", false},
        {"account", &account, R"({"id":"a","provider":"claude"})", true},
        {"account", &account, R"({"id":"a","provider":"claude","label":null})", true},
        {"account", &account, R"({"id":"a","provider":"claude","label":5})", true},
        {"account", &account, R"({"id":"a","provider":"claude","label":""})", false},
        {"file entry", &entry, R"({"size":"12"})", true},
        {"file entry", &entry, R"({"is_dir":1})", true},
        {"file entry", &entry, R"({"size":12.5,"modified_ms":1})", false},
        {"file content", &content, R"({"size":"12"})", true},
        {"file content", &content, R"({"path":3})", true},
        {"file content", &content, R"({"binary":"no"})", true},
        {"chat", &chat, R"({"detail":{}})", true},
        {"chat", &chat, R"({"role":null,"detail":null})", false},
    };
    // A row that should fail must throw JsonTypeError itself; another exception type fails the
    // check too.
    for (const Case& c : cases) {
        if (c.fails)
            EXPECT_THROW((*c.read)(J(c.json)), base::JsonTypeError) << c.record << " " << c.json;
        else
            EXPECT_NO_THROW((*c.read)(J(c.json))) << c.record << " " << c.json;
    }
}

TEST(Records, ProjectsAndWorkspaces) {
    Project p = Project::fromJson(J(R"({"id":"p","name":"n","path":"/p","is_git":true,"pinned":true,)"
                                    R"("accounts":{"claude":"a1","codex":"a2"}})"));
    EXPECT_TRUE(p.isGit);
    EXPECT_TRUE(p.pinned);
    EXPECT_EQ(p.accounts.value(QStringLiteral("codex")), QStringLiteral("a2"));
    // Without an accounts key the map is empty, so a lookup finds nothing instead of failing.
    EXPECT_TRUE(Project::fromJson(J("{}")).accounts.isEmpty());

    // The second session is an empty object, which still takes a place in the list and gets the
    // activity "idle".
    Workspace w = Workspace::fromJson(J(R"({"id":"p:wt","project_id":"p","name":"wt","path":"/p/wt",)"
                                        R"("branch":"feature","is_root":false,"discovered":true,)"
                                        R"("sessions":[{"id":"s","activity":"working"},{}]})"));
    EXPECT_EQ(w.projectId, QStringLiteral("p"));
    EXPECT_EQ(w.branch, QStringLiteral("feature"));
    EXPECT_TRUE(w.discovered);
    // Stops the test when the count is wrong, since the next lines index into the list.
    ASSERT_EQ(w.sessions.size(), 2);
    EXPECT_EQ(w.sessions[0].activity, QStringLiteral("working"));
    EXPECT_EQ(w.sessions[1].activity, QStringLiteral("idle"));
    // The branch is optional: a workspace without one holds no value, which is distinct from an
    // empty branch name.
    EXPECT_FALSE(Workspace::fromJson(J("{}")).branch);
}

TEST(Records, AccountsFilesAndChat) {
    AgentAccount a = AgentAccount::fromJson(J(R"({"id":"a","provider":"codex","label":"仕事"})"));
    EXPECT_EQ(a.label, QStringLiteral("仕事"));

    FileEntry e = FileEntry::fromJson(J(R"({"name":"x","path":"d/x","is_dir":false,"is_symlink":true})"));
    EXPECT_EQ(e.path, QStringLiteral("d/x"));
    EXPECT_TRUE(e.isSymlink);

    struct Size {
        const char* json;
        qint64 expected;
    };
    // The size of a file's content may come as a floating value and is cut towards zero, not
    // rounded: 12.9 gives 12. A missing size gives 0.
    for (const Size& s : {Size{R"({"size":12.0})", 12}, Size{R"({"size":12.9})", 12}, Size{R"({"size":12})", 12},
                          Size{R"({})", 0}})
        EXPECT_EQ(FileContent::fromJson(J(s.json)).size, s.expected) << s.json;
    FileContent c = FileContent::fromJson(J(R"({"content":"hi","canonical_path":"/a","image_base64":null,)"
                                            R"("truncated":true,"binary":false})"));
    EXPECT_EQ(c.canonicalPath, QStringLiteral("/a"));
    // An explicit null leaves the optional image empty, just as an absent key would.
    EXPECT_FALSE(c.imageBase64);
    EXPECT_TRUE(c.truncated);

    ChatMessage m = ChatMessage::fromJson(J(R"({"text":"t"})"));
    // A message without a role is the assistant's, so none of the three other role checks holds
    // for it.
    EXPECT_EQ(m.role, QStringLiteral("assistant"));
    EXPECT_FALSE(m.isUser() || m.isTool() || m.isError());
    EXPECT_TRUE(ChatMessage::fromJson(J(R"({"role":"tool","detail":"d"})")).isTool());
    EXPECT_TRUE(ChatMessage::fromJson(J(R"({"role":"user"})")).isUser());
    EXPECT_TRUE(ChatMessage::fromJson(J(R"({"role":"error"})")).isError());
}

// The quick reading of a session list gives what the tree gives for every
// list it takes, and leaves every other text to the tree.
TEST(Records, QuickSessionListAgreesWithTheTree) {
    struct Case {
        const char* json;
        bool quick;  // taken by the quick reading
    };
    // Twenty nested arrays, inside an object inside the list, make 22 levels. That is valid JSON
    // under a key the session does not read, yet the quick reading refuses it and leaves it to the
    // tree.
    const std::string deep = std::string(20, '[') + std::string(20, ']');
    const std::string deepInOtherKey = R"([{"id":"a","extra":)" + deep + "}]";
    // The numbers mark both sides of the integer range: 9223372036854775807 is taken, while
    // 18446744073709551615 does not fit a qint64 and goes to the tree. One bad element is enough
    // to refuse the list, even after good ones, and so is text after the closing bracket. A
    // leading byte order mark is accepted.
    const Case cases[] = {
        {"[]", true},
        {R"([{"id":"i","name":"n","command":"claude","status":"running","idle_ms":42,"agent":"claude",)"
         R"("cwd":"/w","cols":80,"rows":24,"created_at_ms":1,"buffered_bytes":9,"pid":77,"account_id":5}])",
         true},
        // Elements that are not objects are skipped, nested ones too.
        {R"([{"id":"a","status":"running"},5,"x",null,true,1.5,[{"id":"c"}],{"id":"b"}])", true},
        // A nested key of another field is not the session's own.
        {R"([{"id":"a","extra":{"id":"z","name":[1,{"name":"y"}]},"name":"n","more":[{"idle_ms":"x"}]}])", true},
        // The last of a repeated key wins; null is absent.
        {R"([{"name":"a","name":"b","idle_ms":5,"idle_ms":null,"status":"running","status":null}])", true},
        {R"([{"id":null,"name":null,"command":null,"agent":null,"cwd":null,"cols":null,"pid":null}])", true},
        // Repeated texts, then a different one, then the first again.
        {R"([{"status":"running","agent":"claude"},{"status":"running","agent":"claude"},)"
         R"({"status":"exited","agent":"shell"},{"status":"running"}])",
         true},
        {R"([{"name":"caf\u00e9 \ud83d\ude00\n\"q\"","idle_ms":9223372036854775807}])", true},
        {"\xEF\xBB\xBF[{\"id\":\"bom\"}]", true},
        // Anything else goes to the tree.
        {R"([{"idle_ms":"10"}])", false},
        {R"([{"idle_ms":5.0}])", false},
        {R"([{"idle_ms":18446744073709551615}])", false},
        {R"([{"pid":18446744073709551615}])", false},
        {R"([{"id":7}])", false},
        {R"([{"name":{}}])", false},
        {R"([{"cwd":true}])", false},
        {R"([{"cols":"80"}])", false},
        {R"([{"id":"a"},{"status":["running"]}])", false},
        {R"({"id":"a"})", false},
        {"5", false},
        {"", false},
        {R"([{"id":"a"})", false},
        {R"([{"id":"a"}] [])", false},
        {"[{\"name\":\"\xff\"}]", false},
        {deepInOtherKey.c_str(), false},
    };
    for (const Case& c : cases) {
        const std::string_view text(c.json);
        const std::optional<QList<SessionInfo>> quick = quickSessionList(text);
        // Checked in both directions: taking a text that belongs to the tree is as much a failure
        // as refusing a plain list, which would lose the speed without changing a result.
        EXPECT_EQ(quick.has_value(), c.quick) << c.json;
        // A refused text has no list to compare; what the tree makes of it is not examined here.
        if (!quick) continue;
        const std::optional<Json> tree = base::parseBounded(text, 1 << 20, 64);
        // The quick reading may not take what the tree rejects. Stopping here also keeps the loop
        // below from using an empty optional.
        ASSERT_TRUE(tree && tree->is_array()) << c.json;
        // Built with the same rule as the session client's slow path, which skips elements that
        // are not objects, so that both paths give the user the same list.
        QList<SessionInfo> expected;
        for (const Json& element : *tree)
            if (element.is_object()) expected.append(SessionInfo::fromJson(element));
        // Compares whole records in order, so a field the quick reading fills differently shows up
        // even if no other test names it.
        EXPECT_EQ(*quick, expected) << c.json;
    }
}

}  // namespace
}  // namespace vk::net
