#pragma once

#include <functional>
#include <map>
#include <ostream>

#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "net/records.h"
#include "net/server_connection.h"
#include "testing/fake_http_server.h"

// Readable texts in the tests' failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace vk::screens::test {

using Json = nlohmann::ordered_json;
using Response = testing::FakeHttpServer::Response;

constexpr int kWaitMs = 10000;
// How long a test looks for the effect of an answer that must be dropped.
constexpr int kDroppedAnswerMs = 500;
inline const QString kToken = QStringLiteral("file-test-token");

struct Entry {
    const char* name;
    const char* path;
    bool dir = false;
    bool symlink = false;
};

inline QByteArray listing(std::initializer_list<Entry> entries) {
    Json rows = Json::array();
    for (const Entry& e : entries)
        rows.push_back({{"name", e.name}, {"path", e.path}, {"is_dir", e.dir}, {"size", 1}, {"modified_ms", 0},
                        {"is_symlink", e.symlink}});
    return QByteArray::fromStdString(rows.dump());
}

inline Response ok(QByteArray body) { return {200, std::move(body)}; }
inline Response held(Response r) {
    r.hold = true;
    return r;
}
inline Response text(int status, const char* body) { return {status, body, "text/plain; charset=utf-8"}; }

// The query of a recorded request, decoded.
inline QString queryValue(const testing::FakeHttpServer::Request& r, const char* key) {
    return QUrlQuery(QUrl::fromEncoded(r.target).query()).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// A files server: the answer to each (root, path), 404 for the rest.
struct FilesServer {
    FilesServer() {
        http.respondWith([this](const testing::FakeHttpServer::Request& r) {
            auto it = answers.find({queryValue(r, "root"), queryValue(r, "path")});
            return it == answers.end() ? text(404, "") : it->second;
        });
    }
    void set(const QString& root, const QString& path, Response r) { answers[{root, path}] = std::move(r); }
    // "root:path" of each listing asked, in order.
    QStringList asked() const {
        QStringList out;
        for (const auto& r : http.requests()) out << queryValue(r, "root") + QLatin1Char(':') + queryValue(r, "path");
        return out;
    }
    qsizetype indexOf(const QString& rootAndPath) const { return asked().lastIndexOf(rootAndPath); }
    // Waits for the request and sends its held answer.
    bool release(const QString& rootAndPath) {
        return QTest::qWaitFor([&] { return indexOf(rootAndPath) >= 0; }, kWaitMs) && http.release(indexOf(rootAndPath));
    }

    testing::FakeHttpServer http;
    std::map<std::pair<QString, QString>, Response> answers;
};

}  // namespace vk::screens::test
