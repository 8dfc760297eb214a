#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "net/records.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace vk::net {
class FileApi;
class ServerConnection;
}
namespace vk::widgets {
class ElidedLabel;
class MarkdownView;
}

namespace vk::screens {

class CodeView;
class ImageView;

// The body of a file tab: one file read with GET /file as a preview, shown
// as numbered source lines, as rendered Markdown (a .md or .markdown path,
// with a toggle to its source), as an image, or as a notice for a binary
// file; a large file's beginning comes with a note that it was cut. Only the
// newest read decides what is shown: answers of earlier reads are dropped.
//
//   FileViewer viewer(connection,
//                     {path, root /* or nullopt */, sessionId /* or nullopt */},
//                     [] { /* close the file tab */ }, alreadyRead /* or nullopt */);
//
// With content already read the viewer shows it and asks nothing; otherwise
// it reads at once. setTarget reads again, and so does another server
// replacing the connection (a new address also goes back to the rendered
// view).
class FileViewer : public QWidget {
public:
    struct Target {
        QString path;  // absolute, "~/...", or relative to the root or session folder
        std::optional<QString> root;
        std::optional<QString> sessionId;
        friend bool operator==(const Target&, const Target&) = default;
    };

    // What the body shows, in the order it is chosen.
    enum class Body { Loading, Error, Image, UnreadableImage, Binary, Markdown, Code };

    FileViewer(net::ServerConnection& connection, Target target, std::function<void()> onBack,
               std::optional<net::FileContent> content = std::nullopt, QWidget* parent = nullptr);
    ~FileViewer() override;

    // Another file (or the same path under another base): back to the
    // rendered view, and read.
    void setTarget(const Target& target);
    // Reads the file again; the content shown so far stays until the answer.
    void reload();

    // "1023 B", "1.0 KB", "1024.0 KB", "1.0 MB".
    static QString sizeLabel(qint64 bytes);
    // The path ends in .md or .markdown, letter case ignored.
    static bool isMarkdownPath(const QString& path);

    const Target& target() const { return target_; }
    const std::optional<net::FileContent>& content() const { return content_; }
    const std::optional<QString>& error() const { return error_; }
    bool isLoading() const { return loading_; }
    bool showsSource() const { return showSource_; }
    int loadGeneration() const { return generation_; }
    Body body() const;
    net::FileApi& api() { return *api_; }

    QString fileName() const;
    QString shownSizeLabel() const;
    QToolButton* backButton() const { return back_; }
    QToolButton* sourceToggle() const { return toggle_; }
    QToolButton* reloadButton() const { return reload_; }
    CodeView* codeView() const { return code_; }
    widgets::MarkdownView* markdownView() const { return markdown_; }
    ImageView* imageView() const { return image_; }
    // The notice shown in the body (binary, unreadable image), the error
    // view's message, and the truncation notes.
    QString noticeText() const;
    QString errorText() const;
    bool showsTruncationNote() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    void buildPages();
    QWidget* buildErrorPage();
    QWidget* buildMarkdownPage();
    QWidget* buildCodePage();
    void wireHeader();
    void retranslate();
    void restyle();
    void load();
    void setShowSource(bool on);
    void showState();
    void render(Body body);

    QString baseUrl_;
    Target target_;
    std::function<void()> onBack_;
    std::unique_ptr<net::FileApi> api_;

    std::optional<net::FileContent> content_;
    std::optional<QString> error_;
    bool loading_ = true;
    bool showSource_ = false;
    int generation_ = 0;
    // Which content the code, Markdown and image views hold.
    int revision_ = 0;
    int codeRevision_ = -1;
    int markdownRevision_ = -1;
    int imageRevision_ = -1;

    QToolButton* back_;
    QLabel* icon_;
    widgets::ElidedLabel* name_;
    QLabel* size_;
    QToolButton* toggle_;
    QToolButton* reload_;
    QStackedWidget* pages_;
    QWidget* loadingPage_;
    QWidget* errorPage_;
    QLabel* errorIcon_;
    QLabel* errorTitle_;
    QLabel* errorText_;
    QLabel* notice_;
    ImageView* image_;
    QWidget* markdownPage_;
    QLabel* markdownNote_;
    widgets::MarkdownView* markdown_;
    QWidget* codePage_;
    QLabel* codeNote_;
    CodeView* code_;
};

}  // namespace vk::screens
