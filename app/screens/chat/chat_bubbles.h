#pragma once

#include <memory>

#include <QtWidgets/QWidget>

#include "net/records.h"
#include "widgets/markdown_view.h"

class QLabel;
class QPlainTextEdit;
class QTextDocument;

// The pieces of the chat's message list.
namespace vk::screens {

// The Markdown style of a bubble: the user's on the primary container, the
// agent's on a surface container.
widgets::MarkdownStyle markdownStyle(bool user);

// Untrusted Markdown as tall and as wide as its content, up to the width the
// layout gives it; selectable, links not opened.
class BubbleMarkdown : public widgets::MarkdownView {
public:
    BubbleMarkdown(const QString& markdown, bool user, QWidget* parent = nullptr);
    ~BubbleMarkdown() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Renders the text again in the colours of the theme now in use.
    void restyle();

private:
    int chrome() const;

    QString markdown_;
    bool user_;

    std::unique_ptr<QTextDocument> probe_;  // measures without touching the shown layout
    int idealWidth_ = 0;
};

// One message of the list, by its role: an error line, a tool line, or a
// bubble of Markdown (the user's at the right, the agent's at the left).
QWidget* bubbleFor(const net::ChatMessage& message, QWidget* parent = nullptr);

// A tool step: an icon and the label in two lines at most (three when
// expanded), and, when the message has a detail that is not blank, a click
// that shows the detail in a box of at most 320 pixels that scrolls.
class ToolBubble : public QWidget {
public:
    static constexpr int kMaxDetailHeight = 320;

    explicit ToolBubble(const net::ChatMessage& message, QWidget* parent = nullptr);

    bool hasDetails() const { return hasDetails_; }
    bool isExpanded() const { return expanded_; }
    QWidget* line() const;
    QPlainTextEdit* detail() const { return detail_; }
    // The label as drawn now, one entry per line.
    QStringList shownLines() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Line;
    void toggle();

    QString text_;
    bool hasDetails_;
    bool expanded_ = false;
    Line* line_;
    QPlainTextEdit* detail_ = nullptr;
};

// "考え中…" / "Thinking…" with a progress ring: the last line while a turn runs.
QWidget* thinkingLine(QWidget* parent = nullptr);

// The note of a Codex session's chat: it is a conversation of its own.
QWidget* separateConversationNote(QWidget* parent = nullptr);

}  // namespace vk::screens
