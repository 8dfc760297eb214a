#pragma once

#include <memory>
#include <optional>

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "net/records.h"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vk::net {
class ChatApi;
class ServerConnection;
}

namespace vk::screens {

class ChatComposer;

// An agent session (Claude Code or Codex) as a conversation: the session's
// chat history from the server as bubbles, and a composer that sends one
// chat turn at a time, whose answer the pane appends. The history is read
// once, when the pane is made; answers that arrive after the pane is gone
// are dropped.
//
//   auto* chat = new ChatPane(connection, sessionId,
//                             QStringLiteral("codex") /* the session's agent */);
//
// The home window makes a fresh pane each time a pane switches to chat. The
// session belongs to the server the pane was made for: the pane stays with it.
// Shown, the pane gives the composer the keyboard focus, and text typed
// anywhere in the pane goes to the composer.
class ChatPane : public QWidget {
public:
    ChatPane(const net::ServerConnection& connection, QString sessionId, QString agentName, QWidget* parent = nullptr);
    ~ChatPane() override;

    const QString& sessionId() const { return sessionId_; }
    const QList<net::ChatMessage>& messages() const { return messages_; }
    bool isLoading() const { return loading_; }
    bool isSending() const { return sending_; }
    const std::optional<QString>& loadError() const { return loadError_; }
    net::ChatApi& api() { return *api_; }

    ChatComposer* composer() const { return composer_; }
    QScrollArea* list() const { return scroll_; }
    // The rows of the list, in order (a bubble per message, then the
    // thinking line while a turn runs).
    QList<QWidget*> rows() const;
    QWidget* thinking() const { return thinking_; }
    // The strip with the load error, and the Codex note (or nullptr).
    QLabel* errorStrip() const { return errorStrip_; }
    QWidget* note() const { return note_; }
    bool showsProgress() const;

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void restyle();
    void load();
    void send();
    void append(const net::ChatMessage& message);
    void jumpToBottom();
    void showState();

    QString sessionId_;
    QString agentName_;
    std::unique_ptr<net::ChatApi> api_;

    QList<net::ChatMessage> messages_;
    bool loading_ = true;
    bool sending_ = false;
    std::optional<QString> loadError_;
    bool stickToEnd_ = false;

    QWidget* note_ = nullptr;
    QStackedWidget* body_;
    QWidget* progressPage_;
    QScrollArea* scroll_;
    QWidget* listWidget_;
    QVBoxLayout* listLayout_;
    QWidget* thinking_;
    QLabel* errorStrip_;
    ChatComposer* composer_;
};

}  // namespace vk::screens
