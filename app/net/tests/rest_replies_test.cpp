/*
 * Runs the REST clients against a local fake HTTP server and compares what each call hands to its
 * callback. A table row names an operation, a language and the status and body to serve; the
 * operation builds a fresh connection and client, waits for the answer and reduces it to an
 * Outcome. That common form lets a single loop check calls with quite different result types. The
 * language and the served reply must be set before the operation runs, since the client's texts
 * are chosen while it does.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "net/account_api.h"
#include "net/chat_api.h"
#include "net/file_api.h"
#include "net/project_api.h"
#include "net/server_connection.h"
#include "net/session_api.h"
#include "net/tests/rest_test_support.h"

// What each REST client makes of the server's replies: the values of the
// success cases, and the texts and kinds of the failures, in both languages.
namespace vk::net {
namespace {

using l10n::Language;
using Kind = ApiError::Kind;

// A call's result in a form one table can compare: the value summarised, or
// the failure's text, kind and class.
struct Outcome {
    // Tells which reading of the other fields applies: a value's summary, or a failure's details.
    bool ok = false;
    // The describe function's summary for a success, the error's message for a failure.
    QString text;
    // Has a meaning for failures; a success leaves Kind::Api here as a filler.
    Kind kind = Kind::Api;
    // A short name for the exception class the error carries, or empty when it is none of the four
    // that outcomeOf asks for.
    QString cls;
};

// Describe is called for a success alone, so it may rely on having a value. On failure the classes
// are tried in turn and the first match names the error; a type or format failure matches none and
// gets an empty name. The template keyword is needed because r's type depends on T.
template <typename T, typename Describe>
Outcome outcomeOf(const ApiResult<T>& r, Describe describe) {
    if (r) return {true, describe(*r), Kind::Api, QString()};
    const ApiError& e = r.error();
    QString cls = r.template errorAs<SessionApiException>()   ? QStringLiteral("Session")
                  : r.template errorAs<ProjectApiException>() ? QStringLiteral("Project")
                  : r.template errorAs<FileApiException>()    ? QStringLiteral("File")
                  : r.template errorAs<ChatApiException>()    ? QStringLiteral("Chat")
                                                              : QString();
    return {false, e.message(), e.kind(), cls};
}

// Joins the ids in list order, so a summary such as "a,b" checks the elements kept and their order
// at once. An empty list gives an empty text.
template <typename T>
QString idsOf(const QList<T>& records) {
    QStringList ids;
    for (const T& r : records) ids << r.id;
    return ids.join(QLatin1Char(','));
}

// Done holds nothing to compare, so calls without a value share this fixed word, which the table
// expects for their successes.
QString none(const Done&) { return QStringLiteral("done"); }

using Operation = std::function<Outcome(const QString& base)>;

// The pattern of the operations here: a new connection and client for each run, so no state passes
// from one case to the next. The client is declared after the connection and therefore destroyed
// before it. The type given to await has to be the one the call's callback receives.
const Operation sessionsList = [](const QString& b) {
    ServerConnection server(b, kToken);
    SessionApi api(server);
    // The element type is written out because outcomeOf deduces Describe from its argument, and a
    // bare template name gives it nothing to deduce from.
    return outcomeOf(await<QList<SessionInfo>>([&](auto done) { api.list(done); }), idsOf<SessionInfo>);
};
// The session id is a fixed one; the fake server's reply decides the outcome, so it need not exist
// anywhere.
const Operation sessionsKill = [](const QString& b) {
    ServerConnection server(b, kToken);
    SessionApi api(server);
    return outcomeOf(await<Done>([&](auto done) { api.kill(QStringLiteral("s1"), done); }), none);
};
const Operation projectsList = [](const QString& b) {
    ServerConnection server(b, kToken);
    ProjectApi api(server);
    return outcomeOf(await<QList<Project>>([&](auto done) { api.listProjects(done); }), idsOf<Project>);
};
// The call returns the project the server made, and its id is enough to show that the reply's body
// was read.
const Operation projectsAdd = [](const QString& b) {
    ServerConnection server(b, kToken);
    ProjectApi api(server);
    return outcomeOf(await<Project>([&](auto done) { api.addProject(QStringLiteral("/p"), done); }),
                     [](const Project& p) { return p.id; });
};
// Answers with no value, so a success shows as "done" and the body plays no part in the summary.
const Operation projectsPin = [](const QString& b) {
    ServerConnection server(b, kToken);
    ProjectApi api(server);
    return outcomeOf(await<Done>([&](auto done) { api.setPinned(QStringLiteral("p1"), true, done); }), none);
};
// A list of one id is enough, since these cases look at how the reply is treated and not at the
// request sent.
const Operation projectsOrder = [](const QString& b) {
    ServerConnection server(b, kToken);
    ProjectApi api(server);
    return outcomeOf(await<Done>([&](auto done) { api.setOrder({QStringLiteral("a")}, done); }), none);
};
// Passes no account, yet the summary comes from the project in the reply: the served body with
// acc-1 gives "acc-1". This shows that the client reports the server's state after the change, not
// what it asked for.
const Operation projectsAccount = [](const QString& b) {
    ServerConnection server(b, kToken);
    ProjectApi api(server);
    return outcomeOf(await<Project>([&](auto done) {
                         api.setAccount(QStringLiteral("p1"), QStringLiteral("claude"), std::nullopt, done);
                     }),
                     [](const Project& p) { return p.accounts.value(QStringLiteral("claude"), QStringLiteral("-")); });
};
// Workspaces have an id as projects and sessions do, so the same summary function serves them.
const Operation workspacesList = [](const QString& b) {
    ServerConnection server(b, kToken);
    ProjectApi api(server);
    return outcomeOf(await<QList<Workspace>>([&](auto done) { api.listWorkspaces(QStringLiteral("p1"), done); }),
                     idsOf<Workspace>);
};
const Operation worktreeCreate = [](const QString& b) {
    ServerConnection server(b, kToken);
    ProjectApi api(server);
    return outcomeOf(await<Workspace>([&](auto done) { api.createWorktree(QStringLiteral("p1"), QStringLiteral("w"), done); }),
                     [](const Workspace& w) { return w.id; });
};
// The table serves a 204 with no body to this call and expects success, so the client must not try
// to parse the reply.
const Operation worktreeDelete = [](const QString& b) {
    ServerConnection server(b, kToken);
    ProjectApi api(server);
    return outcomeOf(await<Done>([&](auto done) { api.deleteWorktree(QStringLiteral("p1"), QStringLiteral("/w"), done); }),
                     none);
};
const Operation accountsList = [](const QString& b) {
    ServerConnection server(b, kToken);
    AccountApi api(server);
    return outcomeOf(await<QList<AgentAccount>>([&](auto done) { api.list(done); }), idsOf<AgentAccount>);
};
// Summarises the new account by its id. The table's 201 case carries a complete account and still
// fails, which shows that the status is judged before the body.
const Operation accountsAdd = [](const QString& b) {
    ServerConnection server(b, kToken);
    AccountApi api(server);
    return outcomeOf(await<AgentAccount>([&](auto done) { api.add(QStringLiteral("claude"), QStringLiteral("l"), done); }),
                     [](const AgentAccount& a) { return a.id; });
};
// The usage is handed on as JSON without a record type. Its keys stay in the order they came and
// dump without an indent writes no spaces, so the summary can be compared with the served body as
// text.
const Operation accountsUsage = [](const QString& b) {
    ServerConnection server(b, kToken);
    AccountApi api(server);
    return outcomeOf(await<Json>([&](auto done) { api.usage(QStringLiteral("a1"), done); }),
                     [](const Json& j) { return QString::fromStdString(j.dump()); });
};
// File entries are told apart by name and have no id to join, hence the summary of its own.
const Operation filesList = [](const QString& b) {
    ServerConnection server(b, kToken);
    FileApi api(server);
    return outcomeOf(await<QList<FileEntry>>([&](auto done) { api.list(QStringLiteral("src"), QStringLiteral("p1"), done); }),
                     [](const QList<FileEntry>& l) {
                         QStringList names;
                         for (const FileEntry& e : l) names << e.name;
                         return names.join(QLatin1Char(','));
                     });
};
const Operation fileRead = [](const QString& b) {
    ServerConnection server(b, kToken);
    FileApi api(server);
    return outcomeOf(await<FileContent>([&](auto done) { api.read(QStringLiteral("a.txt"), std::nullopt, std::nullopt, done); }),
                     [](const FileContent& c) { return c.content; });
};
// A refused suggestion is a success with no entries: the 401 case expects ok with an empty text.
// The join also shows that an element which is no text is kept as one, so 7 becomes "7".
const Operation dirsSuggest = [](const QString& b) {
    ServerConnection server(b, kToken);
    FileApi api(server);
    return outcomeOf(await<QStringList>([&](auto done) { api.suggestDirs(QStringLiteral("/ho"), done); }),
                     [](const QStringList& l) { return l.join(QLatin1Char(',')); });
};
// The role goes into the summary next to the text because the client fills it in: a served
// {"text":"a"} comes out as "assistant:a".
const Operation chatHistory = [](const QString& b) {
    ServerConnection server(b, kToken);
    ChatApi api(server);
    return outcomeOf(await<QList<ChatMessage>>([&](auto done) { api.history(QStringLiteral("s1"), done); }),
                     [](const QList<ChatMessage>& l) {
                         QStringList texts;
                         for (const ChatMessage& m : l) texts << m.role + QLatin1Char(':') + m.text;
                         return texts.join(QLatin1Char(','));
                     });
};
// Uses the same summary as the history, which shows where the messages come from: here they sit
// under the "messages" key of an object, and a save_error text is added after them as a message
// with the role "error".
const Operation chatSend = [](const QString& b) {
    ServerConnection server(b, kToken);
    ChatApi api(server);
    return outcomeOf(await<QList<ChatMessage>>([&](auto done) { api.send(QStringLiteral("s1"), QStringLiteral("hi"), done); }),
                     [](const QList<ChatMessage>& l) {
                         QStringList texts;
                         for (const ChatMessage& m : l) texts << m.role + QLatin1Char(':') + m.text;
                         return texts.join(QLatin1Char(','));
                     });
};

// One row of the table. The last two members have defaults, so a success can leave them out, and a
// failure that carries no *ApiException leaves out the class.
struct Case {
    // Put into the trace, so a failed check names its row.
    const char* name;
    Operation operation;
    Language language;
    int status;
    QByteArray body;
    bool ok;
    // Null where the message is not compared, as for type failures, whose wording these cases
    // leave open; their kind is still checked.
    const char* text;  // the value's summary, or the failure's message
    Kind kind = Kind::Api;
    const char* cls = "";  // which *ApiException, for kind Api
};

// The bytes FF and FE do not occur in UTF-8, while the brackets and quotes around them are good
// JSON, so the encoding is the one thing wrong with this body.
const QByteArray kNotUtf8("[\"\xff\xfe\"]");

TEST(RestReplies, EachClientReadsSuccessesAndNamesItsFailures) {
    // The clients differ on purpose-built borders. Pinning and ordering take 200 alone, deleting a
    // worktree also takes 204, and adding a project or suggesting folders also takes 201. An error
    // body that is plain text becomes the message, while an empty one, an HTML page or, for
    // projects, one that is not UTF-8 gives the client's own text with the status. The session
    // list skips elements that are not objects, where the project list fails on them.
    const Case cases[] = {
        // Sessions.
        {"sessions: objects kept, others skipped", sessionsList, Language::En, 200,
         R"([{"id":"a","status":"running"},5,"x",{"id":"b"}])", true, "a,b"},
        {"sessions: 401", sessionsList, Language::Ja, 401, "unauthorized", false,
         "認証に失敗しました。トークンを確認してください。", Kind::Api, "Session"},
        {"sessions: 401 en", sessionsList, Language::En, 401, "", false, "Authentication failed. Check the token.",
         Kind::Api, "Session"},
        {"sessions: not an array", sessionsList, Language::Ja, 200, R"({"id":"a"})", false,
         "想定外のレスポンス形式です", Kind::Api, "Session"},
        {"sessions: not an array en", sessionsList, Language::En, 200, "5", false, "Unexpected response format",
         Kind::Api, "Session"},
        {"sessions: other status", sessionsList, Language::Ja, 500, "boom", false, "サーバーが 500 を返しました",
         Kind::Api, "Session"},
        {"sessions: other status en", sessionsList, Language::En, 204, "", false, "The server returned 204", Kind::Api,
         "Session"},
        {"sessions: redirect not followed", sessionsList, Language::En, 302, "", false, "The server returned 302",
         Kind::Api, "Session"},
        {"sessions: wrong field type", sessionsList, Language::En, 200, R"([{"idle_ms":"10"}])", false, nullptr,
         Kind::Type},
        {"sessions: not UTF-8", sessionsList, Language::En, 200, kNotUtf8, false, "Could not read the server's reply",
         Kind::Format},
        {"sessions: empty body", sessionsList, Language::Ja, 200, "", false, "サーバーの応答を読めませんでした",
         Kind::Format},
        {"kill: 200", sessionsKill, Language::En, 200, "killed", true, "done"},
        {"kill: already gone", sessionsKill, Language::En, 404, "not found", true, "done"},
        {"kill: 401", sessionsKill, Language::En, 401, "", false, "Authentication failed. Check the token.", Kind::Api,
         "Session"},
        {"kill: other", sessionsKill, Language::Ja, 500, "", false, "終了に失敗しました (500)", Kind::Api, "Session"},
        {"kill: other en", sessionsKill, Language::En, 400, "bad session id", false, "Could not stop the session (400)",
         Kind::Api, "Session"},
        // Projects.
        {"projects: list", projectsList, Language::En, 200, R"([{"id":"p1"},{"id":"p2","pinned":true}])", true,
         "p1,p2"},
        {"projects: element not an object", projectsList, Language::En, 200, R"([{"id":"p1"},3])", false, nullptr,
         Kind::Type},
        {"projects: HTML error page", projectsList, Language::En, 502, "<html><body>Bad gateway</body></html>", false,
         "Error (502)", Kind::Api, "Project"},
        {"projects: empty error body", projectsList, Language::Ja, 409, "", false, "エラー (409)", Kind::Api,
         "Project"},
        {"projects: server's text", projectsList, Language::Ja, 400, "パスがありません", false, "パスがありません",
         Kind::Api, "Project"},
        {"projects: error body not UTF-8", projectsList, Language::En, 500, kNotUtf8, false, "Error (500)", Kind::Api,
         "Project"},
        {"projects: add", projectsAdd, Language::En, 201, R"({"id":"p9","path":"/p"})", true, "p9"},
        {"projects: add refused", projectsAdd, Language::En, 404, "no such folder", false, "no such folder", Kind::Api,
         "Project"},
        {"pin: 200", projectsPin, Language::En, 200, "ok", true, "done"},
        {"pin: only 200 passes", projectsPin, Language::En, 204, "", false, "Could not pin", Kind::Api, "Project"},
        {"pin: failure", projectsPin, Language::Ja, 404, "not found", false, "ピン留めに失敗しました", Kind::Api,
         "Project"},
        {"order: failure", projectsOrder, Language::Ja, 500, "", false, "並べ替えを保存できませんでした", Kind::Api,
         "Project"},
        {"order: failure en", projectsOrder, Language::En, 201, "", false, "Could not save the new order", Kind::Api,
         "Project"},
        {"order: 200", projectsOrder, Language::En, 200, "ok", true, "done"},
        {"account: the project after the change", projectsAccount, Language::En, 200,
         R"({"id":"p1","accounts":{"claude":"acc-1"}})", true, "acc-1"},
        {"account: refused", projectsAccount, Language::En, 404, "unknown account", false, "unknown account", Kind::Api,
         "Project"},
        {"workspaces: list", workspacesList, Language::En, 200, R"([{"id":"p1:root","is_root":true}])", true,
         "p1:root"},
        {"worktree: create", worktreeCreate, Language::En, 200, R"({"id":"p1:w"})", true, "p1:w"},
        {"worktree: delete, body not read", worktreeDelete, Language::En, 204, "", true, "done"},
        {"worktree: delete refused", worktreeDelete, Language::En, 409, "worktree is dirty", false, "worktree is dirty",
         Kind::Api, "Project"},
        // Accounts.
        {"accounts: list", accountsList, Language::En, 200, R"([{"id":"a1","provider":"claude","label":"main"}])", true,
         "a1"},
        {"accounts: missing label", accountsList, Language::En, 200, R"([{"id":"a1","provider":"claude"}])", false,
         nullptr, Kind::Type},
        {"accounts: add refused", accountsAdd, Language::Ja, 400, "", false, "HTTP 400", Kind::HttpStatus},
        {"accounts: only 200 passes", accountsAdd, Language::En, 201, R"({"id":"a2","provider":"p","label":"l"})",
         false, "HTTP 201", Kind::HttpStatus},
        {"accounts: usage as sent", accountsUsage, Language::En, 200, R"({"status":"ok","windows":[]})", true,
         R"({"status":"ok","windows":[]})"},
        {"accounts: usage not an object", accountsUsage, Language::En, 200, "[]", false, nullptr, Kind::Type},
        {"accounts: usage 404", accountsUsage, Language::En, 404, "no such account", false, "HTTP 404",
         Kind::HttpStatus},
        // Files.
        {"files: list", filesList, Language::En, 200, R"([{"name":"a","is_dir":true},{"name":"b"}])", true, "a,b"},
        {"files: 401", filesList, Language::Ja, 401, "", false, "認証に失敗しました", Kind::Api, "File"},
        {"files: 403", filesList, Language::En, 403, "", false, "Cannot open outside the working directory", Kind::Api,
         "File"},
        {"files: 404 HTML", filesList, Language::En, 404, "<!doctype html>", false, "Not found", Kind::Api, "File"},
        {"files: other", filesList, Language::Ja, 500, "", false, "エラー (500)", Kind::Api, "File"},
        {"files: server's text", filesList, Language::En, 403, "outside the root", false, "outside the root", Kind::Api,
         "File"},
        {"files: only 200 passes", filesList, Language::En, 204, "", false, "Error (204)", Kind::Api, "File"},
        {"file: read", fileRead, Language::En, 200, R"({"content":"hello","size":5.0})", true, "hello"},
        {"file: not found", fileRead, Language::En, 404, "", false, "Not found", Kind::Api, "File"},
        {"dirs: texts", dirsSuggest, Language::En, 200, R"(["/home","/hot",7])", true, "/home,/hot,7"},
        {"dirs: refused gives none", dirsSuggest, Language::En, 401, "unauthorized", true, ""},
        {"dirs: 201 passes", dirsSuggest, Language::En, 201, R"(["/a"])", true, "/a"},
        // Chat.
        {"chat: history", chatHistory, Language::En, 200, R"([{"role":"user","text":"q"},{"text":"a"}])", true,
         "user:q,assistant:a"},
        {"chat: history refused", chatHistory, Language::En, 404, "unknown session\n", false, "unknown session",
         Kind::Api, "Chat"},
        {"chat: send", chatSend, Language::En, 200, R"({"messages":[{"role":"tool","text":"ls"},{"text":"ok"}],"x":1})",
         true, "tool:ls,assistant:ok"},
        {"chat: send without messages", chatSend, Language::En, 200, R"({"ok":true})", true, ""},
        {"chat: send that the server could not save", chatSend, Language::En, 200,
         R"({"messages":[{"text":"ok"}],"agent_session_id":null,"save_error":"not saved: disk full"})", true,
         "assistant:ok,error:not saved: disk full"},
        {"chat: a save error that is no text", chatSend, Language::En, 200, R"({"messages":[],"save_error":5})", false,
         nullptr, Kind::Type},
        {"chat: send refused, trimmed", chatSend, Language::Ja, 400, "  テキストが空です\n", false, "テキストが空です",
         Kind::Api, "Chat"},
        {"chat: error body not UTF-8", chatSend, Language::En, 500, kNotUtf8, false,
         "Could not read the server's reply", Kind::Format},
    };
    // One server serves the whole table; each row replaces its reply before the call, so the rows
    // do not depend on their order.
    testing::FakeHttpServer server;
    for (const Case& c : cases) {
        // Lasts for one turn of the loop, so the name is attached to the checks of this row and
        // not to later ones.
        SCOPED_TRACE(c.name);
        // Must outlive the call below: the client picks its message when the reply arrives, not
        // when the test compares it. A row's language ends with its turn of the loop.
        LanguageScope language(c.language);
        server.respond(c.status, c.body);
        // Returns after the callback has delivered its result, so the checks below need no waiting
        // of their own.
        Outcome got = c.operation(server.baseUrl());
        // Checked without stopping, so a row with the wrong outcome still reports the message it
        // got and the rows after it still run.
        EXPECT_EQ(got.ok, c.ok);
        // A null text skips the comparison, but an empty one does not: the row for a refused
        // folder suggestion requires an empty summary.
        if (c.text) {
            EXPECT_EQ(got.text, QString::fromUtf8(c.text));
        }
        // A success holds only fillers in these two fields, so they are compared for rows that
        // expect a failure. The class is compared even when the row leaves it out, so a format or
        // type failure must not carry one of the *ApiException classes.
        if (!c.ok) {
            EXPECT_EQ(got.kind, c.kind);
            EXPECT_EQ(got.cls, QString::fromUtf8(c.cls));
        }
    }
}

}  // namespace
}  // namespace vk::net
