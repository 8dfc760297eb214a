/*
 * Gives widget tests a scripted HTTP server, builders for the JSON it answers with, and helpers
 * that drive and look up widgets. A test fills a Routes table with bodies from the builders, and
 * the handler that Routes installs on the fake server looks the table up at each request, so an
 * entry set later changes the next answer. The test can then read the server's recorded requests
 * back through the same object. The mouse and lookup helpers act on live widgets and need a
 * QApplication.
 */
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <nlohmann/json.hpp>

#include "l10n/app_localizations.h"
#include "net/server_connection.h"
#include "screens/projects/row_list.h"
#include "testing/fake_http_server.h"

// Failures print texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vk::screens::test {

using Json = nlohmann::ordered_json;
using testing::FakeHttpServer;

// An upper limit in milliseconds: qWaitFor returns as soon as its condition holds, so only a
// failing wait spends it all.
constexpr int kWaitMs = 20000;
inline const QString kToken = QStringLiteral("tok-7d41a09c");

// Chooses the catalogue for one test and restores Japanese afterwards.
class LanguageScope {
public:
    // The destructor sets Japanese, not the language found here, so when an inner scope ends, the
    // rest of an outer one runs in Japanese.
    explicit LanguageScope(l10n::Language language) { l10n::rememberLanguage(language); }
    ~LanguageScope() { l10n::rememberLanguage(l10n::Language::Ja); }
};

inline QByteArray bytes(const Json& json) { return QByteArray::fromStdString(json.dump()); }
// parse throws on an empty or malformed body, so use this on requests that carry JSON.
inline Json bodyOf(const FakeHttpServer::Request& r) { return Json::parse(r.body.toStdString()); }

inline Json projectJson(const QString& id, const QString& name, bool isGit = true, bool pinned = false) {
    return Json{{"id", id.toStdString()},
                {"name", name.toStdString()},
                {"path", ("/src/" + name).toStdString()},
                {"is_git", isGit},
                {"created_ms", 1},
                {"pinned", pinned},
                {"accounts", Json::object()}};
}

// A workspace of the project made by projectJson; the root when name is the
// project's name.
inline Json workspaceJson(const QString& projectId, const QString& projectName, const QString& name,
                          std::optional<QString> branch = std::nullopt, bool discovered = false,
                          QStringList activities = {}) {
    // With project id p1 and project name app, the name app gives the path /src/app and the id
    // p1:/src/app, while fix gives /src/app/fix and p1:/src/app/fix.
    const bool root = name == projectName;
    const QString path = "/src/" + projectName + (root ? QString() : "/" + name);
    // Starts as an array so that a workspace without activities sends [] rather than null.
    Json sessions = Json::array();
    // The sessions share one id and name, so only the activity tells them apart.
    for (const QString& a : activities)
        sessions.push_back({{"id", "s"}, {"name", "s"}, {"agent", "shell"}, {"activity", a.toStdString()}, {"cwd", "/"}});
    return Json{{"id", (projectId + ":" + path).toStdString()},
                {"project_id", projectId.toStdString()},
                {"name", name.toStdString()},
                {"path", path.toStdString()},
                {"branch", branch ? Json(branch->toStdString()) : Json(nullptr)},
                {"is_root", root},
                {"parent_id", nullptr},
                {"discovered", discovered},
                {"sessions", sessions}};
}

inline QByteArray pathOf(const QByteArray& target) {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

// Answers by method and target: an exact target first, then the path
// without its query; 404 for anything else.
class Routes {
public:
    explicit Routes(FakeHttpServer& server) : server_(server) {
        // The handler captures this, so the Routes object must stay in place for as long as the
        // server may answer requests.
        server_.respondWith([this](const FakeHttpServer::Request& r) {
            auto exact = table_.find({r.method, r.target});
            if (exact != table_.end()) return exact->second;
            // A route set for /a also answers /a?x=1, unless that full target has its own entry.
            auto path = table_.find({r.method, pathOf(r.target)});
            if (path != table_.end()) return path->second;
            return FakeHttpServer::Response{404, "not found", "text/plain"};
        });
    }
    void set(const QByteArray& method, const QByteArray& target, FakeHttpServer::Response response) {
        table_[{method, target}] = std::move(response);
    }
    void set(const QByteArray& method, const QByteArray& target, const Json& body) {
        set(method, target, FakeHttpServer::Response{200, bytes(body)});
    }
    // The requests made with this method and path (the query ignored).
    QList<FakeHttpServer::Request> made(const QByteArray& method, const QByteArray& path) const {
        // The path argument must carry no query: it is compared with the stripped target, so
        // /a?x=1 would match nothing.
        QList<FakeHttpServer::Request> out;
        for (const auto& r : server_.requests())
            if (r.method == method && pathOf(r.target) == path) out << r;
        return out;
    }
    // Compares the whole target, query included, and gives -1 when no request matches. Two results
    // can be compared to check which request came later.
    qsizetype indexOfLast(const QByteArray& method, const QByteArray& target) const {
        const auto& all = server_.requests();
        for (qsizetype i = all.size() - 1; i >= 0; --i)
            if (all[i].method == method && all[i].target == target) return i;
        return -1;
    }

private:
    FakeHttpServer& server_;
    std::map<std::pair<QByteArray, QByteArray>, FakeHttpServer::Response> table_;
};

inline FakeHttpServer::Response hang() {
    FakeHttpServer::Response r;
    r.hang = true;
    return r;
}

inline FakeHttpServer::Response text(int status, const char* body) {
    return FakeHttpServer::Response{status, QByteArray(body), "text/plain; charset=utf-8"};
}

inline void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// A mouse event sent straight to the widget (the one that holds the grab).
inline void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons) {
    // The left button is named as the cause for each event type, moves included; buttons is the
    // state after the event, so a release of the left button passes it without Qt::LeftButton.
    // Delivery is synchronous, which lets the event live on the stack.
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The tree's row shown now under the key (replaced rows linger hidden
// until they are deleted).
inline RowView* shownRow(QWidget* tree, const QString& key) {
    // isHidden looks at the row's own state, so a row that is invisible only because an ancestor
    // is not shown still counts.
    for (RowView* r : tree->findChildren<RowView*>(QStringLiteral("row:") + key))
        if (!r->isHidden()) return r;
    return nullptr;
}

template <typename W>
W* waitForChild(QObject* parent, const QString& name) {
    // Events are processed between the tries, so a child created by a late reply is found. The
    // result is null once the wait runs out, and callers must check for that.
    W* found = nullptr;
    (void)QTest::qWaitFor([&] { return (found = parent->findChild<W*>(name)) != nullptr; }, kWaitMs);
    return found;
}

}  // namespace vk::screens::test
