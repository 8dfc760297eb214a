#pragma once

// A second client of a session that asks the server for its screen: it
// attaches in grid mode at a given size (the size the pane under test has,
// so nothing is resized) and takes the full frame the server builds from
// its grid under the grid's lock. The panes' tests hold their screens to it.

#include <optional>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QTest>
#include <QtWebSockets/QWebSocket>

#include "testing/server_process.h"
#include "wire/frame_decoder.h"
#include "wire/grid_model.h"

namespace vk::panes::test {

inline constexpr int kDeadlineMs = 30000;

class ScreenOracle {
public:
    explicit ScreenOracle(const testing::ServerProcess& server) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& t) {
            texts_.append(QJsonDocument::fromJson(t.toUtf8()).object());
        });
        QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, [this](const QByteArray& b) { frames_.append(b); });
        socket_.open(server.wsUrl());
    }
    // The server's screen now: a full frame from a fresh attach.
    std::optional<wire::GridModel> screen(const QString& sessionId, int columns, int rows) {
        if (!QTest::qWaitFor([&] { return hasType("welcome"); }, kDeadlineMs)) return std::nullopt;
        frames_.clear();
        texts_.clear();
        const QJsonObject attach{{"type", "attach"}, {"session_id", sessionId}, {"mode", "grid"},
                                 {"cols", columns},  {"rows", rows}};
        socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(attach).toJson(QJsonDocument::Compact)));
        if (!QTest::qWaitFor([&] { return hasType("attached") && !frames_.isEmpty(); }, kDeadlineMs)) return std::nullopt;
        const QByteArray first = frames_.front();
        wire::GridModel m;
        m.resize_viewport(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows));
        m.apply(wire::decode_grid_frame(std::string_view(first.constData(), static_cast<std::size_t>(first.size()))));
        welcomed_ = true;
        return m;
    }

private:
    bool hasType(const char* type) const {
        if (welcomed_ && QLatin1String(type) == QLatin1String("welcome")) return true;
        for (const QJsonObject& o : texts_)
            if (o.value("type").toString() == QLatin1String(type)) return true;
        return false;
    }
    QWebSocket socket_;
    QList<QJsonObject> texts_;
    QList<QByteArray> frames_;
    bool welcomed_ = false;
};

}  // namespace vk::panes::test
