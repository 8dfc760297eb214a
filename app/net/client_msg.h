#pragma once

#include <optional>

#include <QtCore/QString>
#include <QtCore/QStringList>

// The control messages the client sends: each builder gives the compact JSON
// text of one message, keys in a fixed order with "type" first. Integers are
// passed through unchanged; a value the server's field cannot hold comes back
// as its "bad_message" error.
namespace vk::net {

struct ClientMsg {
    static QString resize(qint64 cols, qint64 rows);
    // mode "grid" only when given: without it the server attaches raw. A grid
    // attach also asks for scrolled-rows frames, which the grid model reads.
    static QString attach(const QString& sessionId, qint64 sinceSeq, qint64 cols, qint64 rows,
                          const std::optional<QString>& mode = std::nullopt);
    // `lines` history lines from `fromLine` toward the screen.
    static QString scrollback(qint64 fromLine, qint64 lines);
    // Always from line 0, always backward.
    static QString search(const QString& query);
    static QString copyRange(qint64 startLine, qint64 startCol, qint64 endLine, qint64 endCol);
};

// A create message, kept by the connection while it waits for the server's
// welcome; gridMode is decided then.
struct CreateMessage {
    std::optional<QString> accountId;  // sent as given, also when empty
    qint64 cols = 80;
    qint64 rows = 24;
    QString cwd;      // left out when empty
    QStringList cmd;  // left out when empty
    QString name;     // left out when empty
    bool gridMode = false;

    QString toText() const;
};

}  // namespace vk::net
