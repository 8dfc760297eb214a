#pragma once

#include <functional>

#include <QtGui/QColor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QTextBrowser>

class QKeyEvent;
class QUrl;

// Markdown from outside the client (agents' answers, files of a project) is
// untrusted: it is rendered without HTML, its images are shown as their alt
// text and never loaded (neither files nor the network), and its links are
// never followed on their own.
namespace vk::widgets {

// The look of rendered Markdown. Headings get 18, 16, 14, 13, 12 and 12
// pixels, semibold; code gets the monospace families at 12 pixels.
struct MarkdownStyle {
    QColor text;
    QColor link;
    QColor inlineCodeBackground;
    QColor codeBlockBackground;
    int bodyPixelSize = 13;
};

// The monospace families of code (Menlo first, where it exists), with the
// Japanese fall-backs and the platform's own.
QStringList codeFontFamilies();

// The copy and select-all shortcuts of the shortcut policy in a read-only
// text view; true when the key was one of them.
bool handleReadingShortcut(QTextEdit& view, const QKeyEvent& event);

// A text document that refuses every resource it is asked for.
class UntrustedMarkdownDocument : public QTextDocument {
public:
    explicit UntrustedMarkdownDocument(QObject* parent = nullptr);

    // Replaces the content: Markdown (GitHub dialect) with HTML shown as
    // text, every image as its alt text (its address when the renderer kept
    // one without alt text), styled with style.
    void setUntrustedMarkdown(const QString& markdown, const MarkdownStyle& style);

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// A read-only, selectable view of untrusted Markdown. A click on a link
// calls the link handler when one is set and does nothing else.
class MarkdownView : public QTextBrowser {
public:
    explicit MarkdownView(QWidget* parent = nullptr);

    void setUntrustedMarkdown(const QString& markdown, const MarkdownStyle& style);
    UntrustedMarkdownDocument* markdownDocument() const { return document_; }
    void setLinkHandler(std::function<void(const QUrl&)> handler) { linkHandler_ = std::move(handler); }

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    UntrustedMarkdownDocument* document_;
    std::function<void(const QUrl&)> linkHandler_;
};

}  // namespace vk::widgets
