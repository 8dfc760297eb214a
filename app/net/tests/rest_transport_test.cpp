#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <QtNetwork/QTcpServer>

#include <nlohmann/json.hpp>

#include "net/account_api.h"
#include "net/chat_api.h"
#include "net/file_api.h"
#include "net/project_api.h"
#include "net/server_connection.h"
#include "net/session_api.h"
#include "net/tests/rest_test_support.h"

// What the REST clients put on the wire: the token only in the Authorization
// header, encoded path segments and query values, the headers of each
// client, and the time and size limits of every call.
namespace vk::net {
namespace {

using testing::FakeHttpServer;

// An id that needs every kind of escaping: a slash, a space, query and
// fragment marks, a percent sign, a plus and non-ASCII text.
const QString kOddId = QStringLiteral("a/b c?d#e%f+g&h=日");
const char* kOddSegment = "a%2Fb%20c%3Fd%23e%25f%2Bg%26h%3D%E6%97%A5";
const char* kOddQuery = "a%2Fb+c%3Fd%23e%25f%2Bg%26h%3D%E6%97%A5";

struct Call {
    const char* name;
    // Starts the call on a client of the server; the callback only counts.
    std::function<void(const QString& base, std::function<void()> done)> start;
    QByteArray method;
    QByteArray target;
    bool json;  // carries "Content-Type: application/json"
    QByteArray body;
};

template <typename Api, typename Invoke>
auto on(Invoke invoke) {
    return [invoke](const QString& base, std::function<void()> done) {
        // The client keeps the manager it was made with, also past its connection.
        auto api = std::make_shared<Api>(ServerConnection(base, kToken));
        invoke(*api, [api, done](const auto&) { done(); });
    };
}

QByteArray q(const char* prefix, const char* suffix = "") { return QByteArray(prefix) + kOddQuery + suffix; }
QByteArray s(const char* prefix, const char* suffix = "") { return QByteArray(prefix) + kOddSegment + suffix; }

const std::vector<Call>& calls() {
    static const std::vector<Call> all = {
        {"sessions list", on<SessionApi>([](auto& a, auto d) { a.list(d); }), "GET", "/sessions", false, ""},
        {"sessions kill", on<SessionApi>([](auto& a, auto d) { a.kill(kOddId, d); }), "DELETE", s("/sessions/"), false,
         ""},
        {"projects list", on<ProjectApi>([](auto& a, auto d) { a.listProjects(d); }), "GET", "/projects", true, ""},
        {"projects add", on<ProjectApi>([](auto& a, auto d) { a.addProject(QStringLiteral("/p q"), d); }), "POST",
         "/projects", true, R"({"path":"/p q"})"},
        {"projects pin", on<ProjectApi>([](auto& a, auto d) { a.setPinned(kOddId, false, d); }), "POST",
         s("/projects/", "/pin"), true, R"({"pinned":false})"},
        {"projects order", on<ProjectApi>([](auto& a, auto d) { a.setOrder({QStringLiteral("x"), kOddId}, d); }),
         "POST", "/projects/order", true, R"({"ids":["x","a/b c?d#e%f+g&h=日"]})"},
        {"projects account",
         on<ProjectApi>([](auto& a, auto d) { a.setAccount(kOddId, QStringLiteral("codex"), QStringLiteral("c1"), d); }),
         "POST", s("/projects/", "/accounts"), true, R"({"provider":"codex","account_id":"c1"})"},
        {"projects account none",
         on<ProjectApi>([](auto& a, auto d) { a.setAccount(QStringLiteral("p"), QStringLiteral("codex"), std::nullopt, d); }),
         "POST", "/projects/p/accounts", true, R"({"provider":"codex","account_id":null})"},
        {"workspaces list", on<ProjectApi>([](auto& a, auto d) { a.listWorkspaces(kOddId, d); }), "GET",
         q("/workspaces?project="), true, ""},
        {"worktree create", on<ProjectApi>([](auto& a, auto d) { a.createWorktree(QStringLiteral("p"), QStringLiteral("w 1"), d); }),
         "POST", "/workspaces", true, R"({"project_id":"p","name":"w 1"})"},
        {"worktree delete", on<ProjectApi>([](auto& a, auto d) { a.deleteWorktree(kOddId, kOddId, d); }), "DELETE",
         q("/workspaces/worktree?project_id=", "&path=") + kOddQuery, true, ""},
        {"accounts list", on<AccountApi>([](auto& a, auto d) { a.list(d); }), "GET", "/accounts", true, ""},
        {"accounts add", on<AccountApi>([](auto& a, auto d) { a.add(QStringLiteral("claude"), QStringLiteral("仕事"), d); }),
         "POST", "/accounts", true, R"({"provider":"claude","label":"仕事"})"},
        {"accounts usage", on<AccountApi>([](auto& a, auto d) { a.usage(kOddId, d); }), "GET", s("/accounts/", "/usage"),
         true, ""},
        {"files list", on<FileApi>([](auto& a, auto d) { a.list(kOddId, QStringLiteral("r 1"), d); }), "GET",
         QByteArray("/files?root=r+1&path=") + kOddQuery, false, ""},
        {"file read", on<FileApi>([](auto& a, auto d) { a.read(kOddId, std::nullopt, std::nullopt, d); }), "GET",
         q("/file?preview=true&path="), false, ""},
        {"file read in a session",
         on<FileApi>([](auto& a, auto d) { a.read(QStringLiteral("x"), QStringLiteral("r"), kOddId, d); }), "GET",
         q("/file?preview=true&session=", "&root=r&path=x"), false, ""},
        {"dirs", on<FileApi>([](auto& a, auto d) { a.suggestDirs(QStringLiteral("~/my dir"), d); }), "GET",
         "/dirs?path=~%2Fmy+dir", false, ""},
        {"chat history", on<ChatApi>([](auto& a, auto d) { a.history(kOddId, d); }), "GET", s("/chat/"), true, ""},
        {"chat send", on<ChatApi>([](auto& a, auto d) { a.send(kOddId, QStringLiteral("こんにちは"), d); }), "POST",
         "/chat", true, R"({"session_id":"a/b c?d#e%f+g&h=日","text":"こんにちは"})"},
    };
    return all;
}

void runCall(const Call& c, const QString& base) {
    bool done = false;
    c.start(base, [&] { done = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000)) << c.name;
}

TEST(RestTransport, TheTokenTravelsOnlyInTheAuthorizationHeader) {
    FakeHttpServer server;
    server.respond(200, "[]");
    for (const Call& c : calls()) {
        SCOPED_TRACE(c.name);
        runCall(c, server.baseUrl());
        const auto& r = server.last();
        EXPECT_EQ(r.header("authorization"), "Bearer " + kToken.toUtf8());
        EXPECT_EQ(r.raw.count(kToken.toUtf8()), 1);
        EXPECT_FALSE(r.target.contains(kToken.toUtf8()));
        EXPECT_FALSE(r.target.contains("token"));
    }
}

TEST(RestTransport, EachCallSendsItsMethodEncodedTargetHeadersAndBody) {
    FakeHttpServer server;
    server.respond(200, "[]");
    for (l10n::Language language : {l10n::Language::Ja, l10n::Language::En}) {
        LanguageScope scope(language);
        for (const Call& c : calls()) {
            SCOPED_TRACE(c.name);
            runCall(c, server.baseUrl());
            const auto& r = server.last();
            EXPECT_EQ(r.method, c.method);
            EXPECT_EQ(r.target, c.target);
            EXPECT_EQ(r.header("accept-language"), language == l10n::Language::Ja ? "ja" : "en");
            EXPECT_EQ(r.hasHeader("content-type"), c.json);
            if (c.json) {
                EXPECT_EQ(r.header("content-type"), "application/json");
            }
            EXPECT_EQ(r.body, c.body);
        }
    }
}

TEST(RestTransport, ABaseUrlWithAPathKeepsIt) {
    FakeHttpServer server;
    server.respond(200, "[]");
    ServerConnection connection(server.baseUrl() + QStringLiteral("/velkaro"), kToken);
    SessionApi api(connection);
    EXPECT_TRUE(await<QList<SessionInfo>>([&](auto done) { api.list(done); }));
    EXPECT_EQ(server.last().target, "/velkaro/sessions");
}

TEST(RestTransport, EveryClientFailsWithATimeoutWhenTheServerHangs) {
    FakeHttpServer server;
    FakeHttpServer::Response hang;
    hang.hang = true;
    server.respond(hang);
    LanguageScope scope(l10n::Language::En);
    auto expectTimeout = [&](HttpClient& http, auto start) {
        http.overrideTimeLimit(100);
        std::optional<ApiError> error;
        start([&](const auto& r) {
            if (!r) error.emplace(r.error());
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }, 30000));
        EXPECT_EQ(error->kind(), ApiError::Kind::Timeout);
        EXPECT_EQ(error->message(), QStringLiteral("The server did not answer in time"));
        EXPECT_FALSE(error->message().contains(kToken));
    };
    ServerConnection connection(server.baseUrl(), kToken);
    SessionApi sessions(connection);
    expectTimeout(sessions.http(), [&](auto done) { sessions.kill(QStringLiteral("s"), done); });
    ProjectApi projects(connection);
    expectTimeout(projects.http(), [&](auto done) { projects.setOrder({}, done); });
    AccountApi accounts(connection);
    expectTimeout(accounts.http(), [&](auto done) { accounts.list(done); });
    FileApi files(connection);
    expectTimeout(files.http(), [&](auto done) { files.suggestDirs(QStringLiteral("/"), done); });
    ChatApi chat(connection);
    expectTimeout(chat.http(), [&](auto done) { chat.send(QStringLiteral("s"), QStringLiteral("t"), done); });
}

// The limit holds while the reply arrives: a server still sending is refused
// once its declared length or the bytes it sent pass the limit, not when (or
// if) the reply ends. The call's time limit is lifted, so only the size can
// end it.
TEST(RestTransport, AReplyLargerThanTheLimitFailsTheCall) {
    const qint64 over = HttpClient::kMaxReplyBytes + 1;
    struct Case {
        const char* what;
        FakeHttpServer::Response response;
    };
    const Case cases[] = {
        {"complete", {.status = 200, .body = QByteArray(over, ' ')}},
        {"declared too long, still sending",
         {.status = 200, .body = QByteArray(64 << 10, ' '), .unfinished = true, .declaredLength = over}},
        {"undeclared, still sending past the limit",
         {.status = 200, .body = QByteArray(over, ' '), .unfinished = true}},
    };
    for (const Case& c : cases) {
        FakeHttpServer server;
        server.respond(c.response);
        ServerConnection connection(server.baseUrl(), kToken);
        SessionApi api(connection);
        api.http().overrideTimeLimit(std::numeric_limits<int>::max());
        // Tens of megabytes cross the loopback: a slow machine gets time.
        auto r = await<QList<SessionInfo>>([&](auto done) { api.list(done); }, 90000);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind(), ApiError::Kind::Format) << c.what;
    }
}

// Each kind of reply has a limit of its own, whether or not the server
// declares the length: lists and records stop at the records limit, while a
// file's content may be as large as the server's largest read, an image in
// Base64. Padding after the JSON (spaces, sent as the client takes them in)
// makes a reply of any size that would read well within its limit.
TEST(RestTransport, EachKindOfReplyStopsAtItsOwnLimit) {
    LanguageScope scope(l10n::Language::En);
    const QByteArray image = QByteArray(8 << 20, 'i').toBase64();
    const QByteArray fileJson = R"({"path":"a.png","content":"","truncated":false,"binary":true,"size":8388608,)"
                                R"("canonical_path":"/a.png","image_base64":")" +
                                image + R"("})";
    struct Case {
        const char* what;
        bool file;
        FakeHttpServer::Response response;
        bool fits;
    };
    const Case cases[] = {
        {"records at the limit", false, {.body = "[]", .padding = kMaxRecordsReplyBytes - 2}, true},
        {"records past the limit", false, {.body = "[]", .padding = kMaxRecordsReplyBytes - 1}, false},
        {"the largest image", true, {.body = fileJson}, true},
        {"the largest image, without a length", true, {.body = fileJson, .padding = 1}, true},
        {"content past its limit",
         true,
         {.body = fileJson, .padding = kMaxContentReplyBytes - fileJson.size() + 1},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHttpServer server;
        server.respond(c.response);
        ServerConnection connection(server.baseUrl(), kToken);
        std::optional<ApiError> error;
        if (c.file) {
            FileApi api(connection);
            auto r = await<FileContent>(
                [&](auto done) { api.read(QStringLiteral("a.png"), std::nullopt, std::nullopt, done); }, 90000);
            if (r) EXPECT_EQ(r->imageBase64, QString::fromLatin1(image));
            if (!r) error.emplace(r.error());
        } else {
            SessionApi api(connection);
            api.http().overrideTimeLimit(std::numeric_limits<int>::max());
            auto r = await<QList<SessionInfo>>([&](auto done) { api.list(done); }, 90000);
            if (r) EXPECT_TRUE(r->isEmpty());
            if (!r) error.emplace(r.error());
        }
        EXPECT_EQ(!error, c.fits);
        if (error && !c.fits) {
            EXPECT_EQ(error->kind(), ApiError::Kind::Format);
            EXPECT_EQ(error->message(), QStringLiteral("The server's reply is too large"));
        }
        if (error && c.fits) ADD_FAILURE() << error->message().toStdString();
    }
}

// A server that goes on sending without a length is cut off at the limit,
// long before it could send it all (what it got out is at most the limit,
// what the sockets of both ends hold, and the read-ahead), and the next call
// is answered as usual.
TEST(RestTransport, AnEndlessReplyIsCutOffAndTheNextCallWorks) {
    constexpr qint64 endless = qint64{1} << 30;
    FakeHttpServer server;
    server.respond({.status = 200, .body = "[]", .padding = endless});
    ServerConnection connection(server.baseUrl(), kToken);
    SessionApi api(connection);
    api.http().overrideTimeLimit(std::numeric_limits<int>::max());
    auto r = await<QList<SessionInfo>>([&](auto done) { api.list(done); }, 90000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ApiError::Kind::Format);
    EXPECT_LT(server.paddingSent(), endless / 8);

    server.respond(200, R"([{"id":"s1"}])");
    auto next = await<QList<SessionInfo>>([&](auto done) { api.list(done); });
    ASSERT_TRUE(next);
    EXPECT_EQ(next->size(), 1);
}

TEST(RestTransport, ARefusedConnectionIsANetworkFailureWithoutTheToken) {
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    ServerConnection connection(QStringLiteral("http://127.0.0.1:%1").arg(closedPort), kToken);
    FileApi api(connection);
    auto r = await<QList<FileEntry>>([&](auto done) { api.list(QStringLiteral("p"), QStringLiteral("r"), done); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ApiError::Kind::Network);
    EXPECT_FALSE(r.error().message().isEmpty());
    EXPECT_FALSE(r.error().message().contains(kToken));
}

TEST(RestTransport, DestroyingAClientDropsItsPendingCalls) {
    FakeHttpServer server;
    FakeHttpServer::Response hang;
    hang.hang = true;
    server.respond(hang);
    bool called = false;
    // The manager the clients share stays: only the client's own call goes.
    ServerConnection connection(server.baseUrl(), kToken);
    {
        SessionApi api(connection);
        api.list([&](const auto&) { called = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 30000));
    }
    // A later request to the same server proves the loop has turned since.
    SessionApi other(connection);
    server.respond(200, "[]");
    EXPECT_TRUE(await<QList<SessionInfo>>([&](auto done) { other.list(done); }));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vk::net
