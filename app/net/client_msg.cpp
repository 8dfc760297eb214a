/*
 * Turns the client's requests into the JSON texts that go to the server. Each builder starts from
 * message, which sets the type, adds its own fields, and hands the object to text for the final
 * form. No state is kept between calls, and numbers are not checked here. An optional value that
 * is absent leaves its key out rather than writing null.
 */
#include "net/client_msg.h"

#include <nlohmann/json.hpp>

#include "base/json_fields.h"
#include "net/message_names.h"

namespace vk::net {
namespace {

using base::Json;
namespace n = names;

Json message(std::string_view type) {
    Json j = Json::object();
    j[n::kType] = type;
    return j;
}

QString text(const Json& j) { return base::compactText(j); }

}  // namespace

QString ClientMsg::resize(qint64 cols, qint64 rows) {
    Json j = message(n::kResize);
    j[n::kCols] = cols;
    j[n::kRows] = rows;
    return text(j);
}

QString ClientMsg::attach(const QString& sessionId, qint64 sinceSeq, qint64 cols, qint64 rows,
                          const std::optional<QString>& mode) {
    Json j = message(n::kAttach);
    j[n::kSessionId] = sessionId.toStdString();
    j[n::kSinceSeq] = sinceSeq;
    j[n::kCols] = cols;
    j[n::kRows] = rows;
    // The optional decides, not its text: a mode that is present but empty is still written.
    if (mode) j[n::kMode] = mode->toStdString();
    // Depends on the mode's value, so an attach with mode raw goes out without this field.
    if (mode && mode->toStdString() == n::kModeGrid) j[n::kGridScroll] = true;
    return text(j);
}

QString ClientMsg::scrollback(qint64 fromLine, qint64 lines) {
    Json j = message(n::kScrollbackRequest);
    j[n::kFromLine] = fromLine;
    j[n::kLines] = lines;
    return text(j);
}

QString ClientMsg::search(const QString& query) {
    Json j = message(n::kSearch);
    j[n::kQuery] = query.toStdString();
    j[n::kFromLine] = 0;
    j[n::kDirection] = n::kBackward;
    return text(j);
}

QString ClientMsg::copyRange(qint64 startLine, qint64 startCol, qint64 endLine, qint64 endCol) {
    Json j = message(n::kCopyRange);
    j[n::kStartLine] = startLine;
    j[n::kStartCol] = startCol;
    j[n::kEndLine] = endLine;
    j[n::kEndCol] = endCol;
    return text(j);
}

QString CreateMessage::toText() const {
    Json j = message(n::kCreate);
    if (accountId) j[n::kAccountId] = accountId->toStdString();
    j[n::kCols] = cols;
    j[n::kRows] = rows;
    if (!cwd.isEmpty()) j[n::kCwd] = cwd.toStdString();
    if (!cmd.isEmpty()) {
        // One element per word, so a word with spaces stays whole: "ls" and "my dir" give two
        // elements, not three.
        Json list = Json::array();
        for (const QString& word : cmd) list.push_back(word.toStdString());
        j[n::kCmd] = std::move(list);
    }
    if (!name.isEmpty()) j[n::kName] = name.toStdString();
    if (gridMode) {
        j[n::kMode] = n::kModeGrid;
        j[n::kGridScroll] = true;
    }
    return text(j);
}

}  // namespace vk::net
