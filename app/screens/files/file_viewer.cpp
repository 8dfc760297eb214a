/*
 * Shows one file, read through the network, in a stack of pages under a header bar. load() starts
 * a read, the answer fills content_ or error_, and showState() updates the header and lets body()
 * pick the page that render() brings to the front. Two counters tie this together: generation_
 * drops answers to older reads, and revision_ tells each view whether it already holds the current
 * content. The constructor must build the header and the pages before it calls retranslate(),
 * restyle() or showState(), since these write to the widgets made there.
 */
#include "screens/files/file_viewer.h"

#include <QtCore/QEvent>
#include <QtGui/QImage>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "net/file_api.h"
#include "net/server_connection.h"
#include "screens/files/code_view.h"
#include "screens/files/header_bar.h"
#include "screens/files/image_view.h"
#include "widgets/elided_label.h"
#include "widgets/markdown_view.h"
#include "widgets/progress_ring.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kIconSize = 16;
constexpr int kErrorIconSize = 32;

QColor colorOf(QRgb rgba) { return QColor::fromRgba(rgba); }

// The widget's own palette is copied and one role replaced, so its other colours stay. The colour
// is fixed at that moment, which is why restyle() calls this again after a theme change.
void setTextColor(QWidget* widget, QRgb rgba) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colorOf(rgba));
    widget->setPalette(p);
}

// QLabel by default guesses from the text whether it is rich text. Plain format keeps tags in a
// server's message or any other text visible as they were written.
QLabel* plainLabel(const QString& text = QString()) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString truncatedText() {
    return l10n::appL10n().pick("大きいファイルのため、先頭のみ表示しています",
                                "This file is large, so only the beginning is shown");
}

QString couldNotOpenText() { return l10n::appL10n().pick("開けませんでした", "Could not open"); }

// The note above a cut file: a strip in the low surface colour.
QLabel* truncationNote() {
    // Left without text and colours here: retranslate() and styleTruncationNote() set them,
    // because both can change while the viewer is open.
    auto* note = plainLabel();
    note->setWordWrap(true);
    note->setContentsMargins(12, 6, 12, 6);
    // A label inside a parent does not paint its Window colour by itself, so without this the
    // strip set in styleTruncationNote() would not show.
    note->setAutoFillBackground(true);
    return note;
}

void styleTruncationNote(QLabel* note) {
    QPalette p = note->palette();
    p.setColor(QPalette::Window, colorOf(widgets::uiTheme().scheme.surfaceContainerHigh));
    p.setColor(QPalette::WindowText, colorOf(widgets::uiTheme().scheme.onSurfaceVariant));
    note->setPalette(p);
}

// Equal stretches above and below hold the child in the middle. The layout makes the page the
// child's parent, and render() relies on that to find the notice's page.
QWidget* centred(QWidget* child) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addStretch();
    column->addWidget(child, 0, Qt::AlignHCenter);
    column->addStretch();
    return page;
}

// Gives nothing both for text that is not valid Base64 and for bytes Qt cannot read as an image.
// Without the abort flag, illegal characters would be skipped and damaged data decoded.
std::optional<QImage> decodeImage(const QString& base64) {
    auto bytes = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    if (image.isNull()) return std::nullopt;
    return image;
}

widgets::MarkdownStyle fileMarkdownStyle() {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    return {colorOf(s.onSurface), colorOf(s.primary), colorOf(s.surfaceContainerHighest),
            colorOf(s.surfaceContainerHigh), 13};
}

}  // namespace

FileViewer::FileViewer(net::ServerConnection& connection, Target target, std::function<void()> onBack,
                       std::optional<net::FileContent> content, QWidget* parent)
    : QWidget(parent),
      baseUrl_(connection.baseUrl()),
      target_(std::move(target)),
      onBack_(std::move(onBack)),
      api_(std::make_unique<net::FileApi>(connection)) {
    connection.follow(this, [this](net::ServerConnection& next) {
        if (next.baseUrl() != baseUrl_) showSource_ = false;
        baseUrl_ = next.baseUrl();
        api_ = std::make_unique<net::FileApi>(next);
        load();
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    pages_ = new QStackedWidget;
    column->addWidget(pages_, 1);
    buildPages();
    wireHeader();
    // The order matters: restyle() hands the buttons' current tooltips back to
    // setHeaderButtonGlyph(), so the texts have to be there first.
    retranslate();
    restyle();

    if (content) {
        content_ = std::move(content);
        // Content handed in counts as a revision like a read one: revision_ becomes 1 while the
        // views still stand at -1, so the first page shown is filled.
        ++revision_;
        loading_ = false;
        showState();
    } else {
        load();
    }
}

// Back, the file's icon, name and size, the source toggle and reload.
QWidget* FileViewer::buildHeader() {
    auto* header = new HeaderBar;
    header->row()->setContentsMargins(4, 0, 4, 1);
    // The buttons start without a label. retranslate() names Back and Reload, and showState()
    // names the toggle, whose text depends on the current view.
    back_ = headerButton(widgets::Glyph::Back, QString(), header);
    icon_ = new QLabel;
    name_ = new widgets::ElidedLabel;
    name_->setToolTipWhenCut(true);
    name_->setFont(widgets::uiTheme().text.titleSmall.font());
    size_ = plainLabel();
    size_->setFont(widgets::uiTheme().text.bodySmall.font());
    toggle_ = headerButton(widgets::Glyph::Code, QString(), header);
    reload_ = headerButton(widgets::Glyph::Reload, QString(), header);
    header->row()->addWidget(back_);
    header->row()->addSpacing(2);
    header->row()->addWidget(icon_);
    header->row()->addSpacing(4);
    header->row()->addWidget(name_, 0);
    header->row()->addSpacing(6);
    header->row()->addWidget(size_);
    // The name and the size take only their own width, so the size follows the name directly; this
    // stretch takes the rest and pushes the toggle and reload to the right end.
    header->row()->addStretch(1);
    header->row()->addWidget(toggle_);
    header->row()->addWidget(reload_);
    return header;
}

// One page a state: loading, error, notice, image, rendered Markdown, code.
void FileViewer::buildPages() {
    // A stacked widget shows the first page it is given, so the ring is in front until showState()
    // chooses. Later choices go by widget and not by index, so the order of the other pages is
    // free.
    loadingPage_ = centred(new widgets::ProgressRing(20));
    pages_->addWidget(loadingPage_);

    errorPage_ = buildErrorPage();
    pages_->addWidget(errorPage_);

    notice_ = plainLabel();
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignCenter);
    pages_->addWidget(centred(notice_));

    image_ = new ImageView;
    pages_->addWidget(image_);

    pages_->addWidget(buildMarkdownPage());
    pages_->addWidget(buildCodePage());
}

QWidget* FileViewer::buildErrorPage() {
    // The icon, title and message share one box so that centred() places them as a group. The
    // message can be selected with the mouse, so that it can be copied.
    auto* errorBox = new QWidget;
    auto* errorColumn = new QVBoxLayout(errorBox);
    errorIcon_ = new QLabel;
    errorTitle_ = plainLabel();
    errorText_ = plainLabel();
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignHCenter);
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorColumn->addWidget(errorIcon_, 0, Qt::AlignHCenter);
    errorColumn->addWidget(errorTitle_, 0, Qt::AlignHCenter);
    errorColumn->addWidget(errorText_, 0, Qt::AlignHCenter);
    return centred(errorBox);
}

// The note lies beside the view in the column and not inside its scrolled area, so it stays in
// sight while the text scrolls. render() decides whether it is visible.
QWidget* FileViewer::buildMarkdownPage() {
    markdownPage_ = new QWidget;
    auto* markdownColumn = new QVBoxLayout(markdownPage_);
    markdownColumn->setContentsMargins(0, 0, 0, 0);
    markdownColumn->setSpacing(0);
    markdownNote_ = truncationNote();
    markdown_ = new widgets::MarkdownView;
    markdown_->setFrameShape(QFrame::NoFrame);
    markdown_->document()->setDocumentMargin(16);
    markdownColumn->addWidget(markdownNote_);
    markdownColumn->addWidget(markdown_, 1);
    return markdownPage_;
}

QWidget* FileViewer::buildCodePage() {
    codePage_ = new QWidget;
    auto* codeColumn = new QVBoxLayout(codePage_);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(0);
    codeNote_ = truncationNote();
    code_ = new CodeView;
    codeColumn->addWidget(codeNote_);
    codeColumn->addWidget(code_, 1);
    return codePage_;
}

void FileViewer::wireHeader() {
    connect(back_, &QToolButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (onBack_) onBack_();
    });
    connect(toggle_, &QToolButton::clicked, this, [this] { setShowSource(!showSource_); });
    connect(reload_, &QToolButton::clicked, this, [this] { reload(); });
}

// Defined here because the header only declares FileApi, and the unique_ptr needs the complete
// type to delete it.
FileViewer::~FileViewer() = default;

// Sets the texts that do not depend on the state. The toggle's label and the notice do, so
// changeEvent() calls showState() afterwards.
void FileViewer::retranslate() {
    const auto& t = l10n::appL10n();
    back_->setToolTip(t.pick("戻る", "Back"));
    back_->setAccessibleName(back_->toolTip());
    reload_->setToolTip(t.pick("再読み込み", "Reload"));
    reload_->setAccessibleName(reload_->toolTip());
    errorTitle_->setText(couldNotOpenText());
    markdownNote_->setText(truncatedText());
    codeNote_->setText(truncatedText());
}

// Pixmaps and palettes keep the colours they were made with, so each one is made again from the
// current theme.
void FileViewer::restyle() {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    setHeaderButtonGlyph(back_, widgets::Glyph::Back, back_->toolTip());
    setHeaderButtonGlyph(reload_, widgets::Glyph::Reload, reload_->toolTip());
    icon_->setPixmap(
        widgets::glyphPixmap(widgets::Glyph::Document, kIconSize, colorOf(s.onSurfaceVariant), devicePixelRatioF()));
    errorIcon_->setPixmap(
        widgets::glyphPixmap(widgets::Glyph::Error, kErrorIconSize, colorOf(s.error), devicePixelRatioF()));
    setTextColor(size_, s.onSurfaceVariant);
    setTextColor(errorTitle_, s.error);
    setTextColor(notice_, s.onSurfaceVariant);
    styleTruncationNote(markdownNote_);
    styleTruncationNote(codeNote_);
    // The rendered Markdown holds its colours: it is rendered again.
    markdownRevision_ = -1;
}

void FileViewer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    const bool language = event->type() == QEvent::LanguageChange;
    const bool theme = widgets::isThemeChange(*event);
    if (!language && !theme) return;
    if (language) retranslate();
    if (theme) restyle();
    // The toggle's tooltip and the body's notice.
    showState();
}

// The unit is chosen from the exact byte count, before rounding: 1536 gives 1.5 KB, while 1048575
// is one byte short of a megabyte, so it stays in KB and rounds up to 1024.0.
QString FileViewer::sizeLabel(qint64 bytes) {
    constexpr qint64 kKilo = 1024;
    constexpr qint64 kMega = kKilo * kKilo;
    if (bytes < kKilo) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= kMega) return QString::number(double(bytes) / kKilo / kKilo, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / kKilo, 'f', 1) + QStringLiteral(" KB");
}

bool FileViewer::isMarkdownPath(const QString& path) {
    return path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".markdown"), Qt::CaseInsensitive);
}

// The part after the last slash: "src/main.rs" gives "main.rs", a path without a slash is returned
// whole, and one ending in a slash gives an empty string.
QString FileViewer::fileName() const { return target_.path.section(QLatin1Char('/'), -1); }

// isHidden() reads the label's own flag. isVisible() would also be false whenever the viewer
// itself is not on screen.
QString FileViewer::shownSizeLabel() const { return size_->isHidden() ? QString() : size_->text(); }

QString FileViewer::noticeText() const { return notice_->text(); }

QString FileViewer::errorText() const { return errorText_->text(); }

// The page has to be checked too, because a note keeps the visibility it got when its page was
// last rendered.
bool FileViewer::showsTruncationNote() const {
    return (pages_->currentWidget() == codePage_ && !codeNote_->isHidden()) ||
           (pages_->currentWidget() == markdownPage_ && !markdownNote_->isHidden());
}

void FileViewer::setTarget(const Target& target) {
    // Has to change before load(), which uses it for the request and, through showState(), for the
    // name in the header.
    target_ = target;
    showSource_ = false;
    load();
}

void FileViewer::reload() { load(); }

void FileViewer::load() {
    const int generation = ++generation_;
    loading_ = true;
    // body() looks at error_ before content_, so an old failure left here would hide the next
    // successful answer. content_ itself is kept, and with it the size label.
    error_.reset();
    showState();
    api_->read(target_.path, target_.root, target_.sessionId,
               [this, generation](net::ApiResult<net::FileContent> result) {
                   // With two reads under way, the first carries 1 while generation_ is already 2,
                   // so its answer returns here and loading_ stays true for the second.
                   if (generation != generation_) return;
                   if (result) {
                       content_ = std::move(result).value();
                       // Makes the code, Markdown and image views stale at once, even if the text
                       // is the same; each is filled again only when it is needed.
                       ++revision_;
                   } else {
                       error_ = result.error().message();
                   }
                   loading_ = false;
                   showState();
               });
}

void FileViewer::setShowSource(bool on) {
    // No new read is needed, since both views are filled from content_.
    showSource_ = on;
    showState();
}

// The order of the tests is the priority of the states. An image comes before the binary test, so
// image data is shown as a picture even if the content is also marked binary.
FileViewer::Body FileViewer::body() const {
    if (loading_) return Body::Loading;
    if (error_) return Body::Error;
    if (!content_) return Body::Loading;
    // imageRevision_ catches up only after a successful decode, which showState() tries before it
    // calls this. A difference here therefore means that the image could not be read.
    if (content_->imageBase64) return imageRevision_ == revision_ ? Body::Image : Body::UnreadableImage;
    if (content_->binary) return Body::Binary;
    if (isMarkdownPath(target_.path) && !showSource_) return Body::Markdown;
    return Body::Code;
}

void FileViewer::showState() {
    const auto& t = l10n::appL10n();
    name_->setText(fileName());
    size_->setVisible(content_.has_value());
    if (content_) size_->setText(sizeLabel(content_->size));
    const bool markdown = isMarkdownPath(target_.path);
    // Depends on the path alone, so the toggle is also there while the file loads or after an
    // error. Its glyph and label name the view a click leads to, not the one showing.
    toggle_->setVisible(markdown);
    if (showSource_)
        setHeaderButtonGlyph(toggle_, widgets::Glyph::Eye, t.pick("プレビュー", "Preview"));
    else
        setHeaderButtonGlyph(toggle_, widgets::Glyph::Code, t.pick("ソース", "Source"));

    // Decoding first: an image that cannot be decoded shows a notice.
    if (!loading_ && !error_ && content_ && content_->imageBase64 && imageRevision_ != revision_) {
        // On failure imageRevision_ stays behind, so the view keeps its former picture out of
        // sight and the decoding is tried again at the next showState().
        if (auto image = decodeImage(*content_->imageBase64)) {
            image_->setImage(*image);
            imageRevision_ = revision_;
        }
    }
    render(body());
}

// Expects the value body() has just returned: Error implies error_ is set, and Markdown and Code
// imply content_ is set, so they are read without a check.
void FileViewer::render(Body body) {
    const auto& t = l10n::appL10n();
    switch (body) {
    case Body::Loading: pages_->setCurrentWidget(loadingPage_); return;
    case Body::Error:
        errorText_->setText(*error_);
        pages_->setCurrentWidget(errorPage_);
        return;
    case Body::Image: pages_->setCurrentWidget(image_); return;
    case Body::UnreadableImage:
        notice_->setText(couldNotOpenText());
        // The stack holds the page that centred() built around the label, not the label itself.
        pages_->setCurrentWidget(notice_->parentWidget());
        return;
    case Body::Binary:
        notice_->setText(t.pick("バイナリファイルのため表示できません", "This file is binary and cannot be shown"));
        pages_->setCurrentWidget(notice_->parentWidget());
        return;
    case Body::Markdown:
        // Switching to the source and back finds equal revisions and keeps the rendered document.
        if (markdownRevision_ != revision_) {
            markdown_->setUntrustedMarkdown(content_->content, fileMarkdownStyle());
            markdownRevision_ = revision_;
        }
        markdownNote_->setVisible(content_->truncated);
        pages_->setCurrentWidget(markdownPage_);
        return;
    case Body::Code:
        // A theme change does not reset this counter, so the source is set only once for each
        // content.
        if (codeRevision_ != revision_) {
            code_->setContent(content_->content);
            codeRevision_ = revision_;
        }
        codeNote_->setVisible(content_->truncated);
        pages_->setCurrentWidget(codePage_);
        return;
    }
}

}  // namespace vk::screens
