#include "screens/chat/chat_bubbles.h"

#include <cmath>

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include "l10n/app_localizations.h"
#include "widgets/glyphs.h"
#include "widgets/progress_ring.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kSideRoom = 24;  // a bubble keeps this much of the other side free
constexpr int kBubbleRadius = 10;
constexpr int kBubblePaddingX = 12;
constexpr int kBubblePaddingY = 8;
constexpr int kToolPixelSize = 11;
constexpr int kToolIcon = 14;
constexpr int kToolIconGap = 6;
constexpr int kDetailIndent = 20;
constexpr int kCollapsedLines = 2;
constexpr int kExpandedLines = 3;
constexpr int kErrorPixelSize = 12;

const theme::ColorScheme& scheme() { return widgets::uiTheme().scheme; }
QColor colorOf(QRgb rgba) { return QColor::fromRgba(rgba); }

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QFont toolFont() {
    QFont font;
    font.setFamilies(widgets::codeFontFamilies());
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(kToolPixelSize);
    return font;
}

// The label's lines at a width: at most maxLines, the last cut with an
// ellipsis when the text goes on. Line breaks in the label break lines.
QStringList elidedLines(QString text, const QFont& font, int width, int maxLines) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetrics metrics(font);
    QStringList out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(qMax(1, width));
        if (out.size() == maxLines - 1) {
            QString rest = text.mid(line.textStart());
            const qsizetype br = rest.indexOf(QChar::LineSeparator);
            const bool more = br >= 0 && br + 1 < rest.size();
            if (br >= 0) rest.truncate(br);
            QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            if (more && shown == rest) shown = metrics.elidedText(rest + QStringLiteral("…"), Qt::ElideRight, width);
            if (more && !shown.endsWith(QStringLiteral("…"))) shown += QStringLiteral("…");
            out << shown;
            break;
        }
        QString part = text.mid(line.textStart(), line.textLength());
        if (part.endsWith(QChar::LineSeparator)) part.chop(1);
        out << part;
    }
    layout.endLayout();
    return out;
}

// A box in one colour with rounded corners around its layout.
class BubbleFrame : public QWidget {
public:
    explicit BubbleFrame(QColor fill, QWidget* parent = nullptr) : QWidget(parent), fill_(fill) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kBubbleRadius, kBubbleRadius);
        painter.fillPath(path, fill_);
    }

private:
    QColor fill_;
};

QWidget* markdownBubble(const net::ChatMessage& message, QWidget* parent) {
    const bool user = message.isUser();
    auto* row = new QWidget(parent);
    row->setObjectName(user ? QStringLiteral("userBubble") : QStringLiteral("agentBubble"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* frame = new BubbleFrame(colorOf(user ? scheme().primaryContainer : scheme().surfaceContainer));
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(kBubblePaddingX, kBubblePaddingY, kBubblePaddingX, kBubblePaddingY);
    inner->addWidget(new BubbleMarkdown(message.text, user));
    if (user) {
        layout->addSpacing(kSideRoom);
        layout->addStretch(1);
        layout->addWidget(frame);
    } else {
        layout->addWidget(frame);
        layout->addStretch(1);
        layout->addSpacing(kSideRoom);
    }
    return row;
}

QWidget* errorBubble(const net::ChatMessage& message, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("errorBubble"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(widgets::glyphPixmap(widgets::Glyph::Error, kToolIcon, colorOf(scheme().error), row->devicePixelRatioF()));
    auto* text = new QLabel(message.text);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = text->font();
    font.setPixelSize(kErrorPixelSize);
    text->setFont(font);
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, colorOf(scheme().error));
    text->setPalette(p);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return row;
}

// The tool's detail: selectable monospace text, as tall as its lines up to
// the limit, scrolling beyond.
class DetailBox : public QPlainTextEdit {
public:
    explicit DetailBox(const QString& text) {
        setReadOnly(true);
        setPlainText(text);
        setFont(toolFont());
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setStyleSheet(QStringLiteral("QPlainTextEdit{padding:4px 8px;font-size:%1px;}").arg(kToolPixelSize));
        setFont(toolFont());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        const int lines = qRound(document()->documentLayout()->documentSize().height());
        const int chrome = height() - viewport()->height();
        const int wanted = qMin(ToolBubble::kMaxDetailHeight,
                                chrome + lines * fontMetrics().lineSpacing() + qRound(2 * document()->documentMargin()));
        if (wanted != height()) setFixedHeight(wanted);
    }
};

}  // namespace

widgets::MarkdownStyle markdownStyle(bool user) {
    const theme::ColorScheme& s = scheme();
    if (user) {
        const QColor text = colorOf(s.onPrimaryContainer);
        return {text, colorOf(s.primary), withAlpha(text, 0.08), withAlpha(text, 0.06), 13};
    }
    return {colorOf(s.onSurface), colorOf(s.primary), colorOf(s.surfaceContainerHighest), colorOf(s.surfaceContainerHigh),
            13};
}

BubbleMarkdown::BubbleMarkdown(const QString& markdown, bool user, QWidget* parent) : widgets::MarkdownView(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser{background:transparent;border:none;}"));
    document()->setDocumentMargin(0);
    setUntrustedMarkdown(markdown, markdownStyle(user));
    probe_.reset(document()->clone());
    probe_->setDocumentMargin(0);
    probe_->setTextWidth(-1);
    idealWidth_ = static_cast<int>(std::ceil(probe_->idealWidth())) + 1;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

BubbleMarkdown::~BubbleMarkdown() = default;

int BubbleMarkdown::chrome() const { return 2 * frameWidth(); }

int BubbleMarkdown::heightForWidth(int width) const {
    probe_->setTextWidth(qMax(1, width - chrome()));
    return static_cast<int>(std::ceil(probe_->size().height())) + chrome();
}

QSize BubbleMarkdown::sizeHint() const {
    const int width = idealWidth_ + chrome();
    return {width, heightForWidth(width)};
}

QSize BubbleMarkdown::minimumSizeHint() const {
    const int width = qMin(idealWidth_, 40) + chrome();
    return {width, heightForWidth(width)};
}

class ToolBubble::Line : public QWidget {
public:
    Line(ToolBubble* owner) : QWidget(owner), owner_(owner) {
        setFont(toolFont());
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QStringList lines(int width) const {
        return elidedLines(owner_->text_, font(), width - kToolIcon - kToolIconGap,
                           owner_->expanded_ ? kExpandedLines : kCollapsedLines);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        return qMax(kToolIcon, static_cast<int>(lines(width).size()) * fontMetrics().lineSpacing()) + 4;
    }
    QSize sizeHint() const override {
        const int width = fontMetrics().horizontalAdvance(owner_->text_) + kToolIcon + kToolIconGap + 1;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {kToolIcon + kToolIconGap + 20, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const widgets::Glyph glyph = !owner_->hasDetails_ ? widgets::Glyph::Wrench
                                     : owner_->expanded_  ? widgets::Glyph::ChevronDown
                                                          : widgets::Glyph::ChevronRight;
        const QColor muted = colorOf(scheme().onSurfaceVariant);
        const int lineSpacing = fontMetrics().lineSpacing();
        painter.drawPixmap(0, 2 + (lineSpacing - kToolIcon) / 2,
                           widgets::glyphPixmap(glyph, kToolIcon, muted, devicePixelRatioF()));
        painter.setPen(muted);
        int y = 2;
        for (const QString& line : lines(width())) {
            painter.drawText(QRect(kToolIcon + kToolIconGap, y, width(), lineSpacing), Qt::AlignLeft | Qt::AlignVCenter,
                             line);
            y += lineSpacing;
        }
    }

private:
    ToolBubble* owner_;
};

ToolBubble::ToolBubble(const net::ChatMessage& message, QWidget* parent)
    : QWidget(parent),
      text_(message.text),
      hasDetails_(message.detail && !message.detail->trimmed().isEmpty()),
      line_(new Line(this)) {
    setObjectName(QStringLiteral("toolBubble"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(line_);
    if (hasDetails_) {
        line_->setCursor(Qt::PointingHandCursor);
        line_->installEventFilter(this);
        detail_ = new DetailBox(*message.detail);
        detail_->hide();
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(kDetailIndent, 0, 0, 0);
        indent->addWidget(detail_);
        column->addLayout(indent);
    }
}

QWidget* ToolBubble::line() const { return line_; }

QStringList ToolBubble::shownLines() const { return line_->lines(line_->width()); }

bool ToolBubble::eventFilter(QObject* watched, QEvent* event) {
    if (watched == line_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ToolBubble::toggle() {
    expanded_ = !expanded_;
    detail_->setVisible(expanded_);
    line_->updateGeometry();
    line_->update();
}

QWidget* bubbleFor(const net::ChatMessage& message, QWidget* parent) {
    if (message.isError()) return errorBubble(message, parent);
    if (message.isTool()) return new ToolBubble(message, parent);
    return markdownBubble(message, parent);
}

QWidget* thinkingLine(QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("thinking"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    layout->addWidget(new widgets::ProgressRing(14));
    auto* text = new QLabel(l10n::appL10n().pick("考え中…", "Thinking…"));
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, colorOf(scheme().onSurfaceVariant));
    text->setPalette(p);
    layout->addWidget(text);
    layout->addStretch(1);
    return row;
}

QWidget* separateConversationNote(QWidget* parent) {
    auto* strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("separateConversationNote"));
    strip->setAutoFillBackground(true);
    QPalette p = strip->palette();
    p.setColor(QPalette::Window, colorOf(scheme().secondaryContainer));
    p.setColor(QPalette::WindowText, colorOf(scheme().onSecondaryContainer));
    strip->setPalette(p);
    auto* layout = new QHBoxLayout(strip);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(widgets::glyphPixmap(widgets::Glyph::Info, kToolIcon, colorOf(scheme().onSecondaryContainer),
                                         strip->devicePixelRatioF()));
    auto* text = new QLabel(l10n::appL10n().pick(
        "Codex は 1 つの会話を同時に 2 か所から開けません。このチャットは、端末で動いている Codex とは別の会話として進みます。",
        "Codex cannot have the same conversation open in two places at once. This chat continues as a separate "
        "conversation from the Codex running in the terminal."));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPixelSize(12);
    text->setFont(font);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return strip;
}

}  // namespace vk::screens
