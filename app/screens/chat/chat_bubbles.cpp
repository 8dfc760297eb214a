/*
 * Turns chat messages into the widgets of a message list. bubbleFor picks a row by role; a
 * Markdown row wraps a BubbleMarkdown in a painted frame, while a tool row draws its own label and
 * can reveal a detail box. Rows whose colours or texts are stored in child widgets derive from
 * Following, which refreshes them on language and theme changes; painted ones read the scheme on
 * every draw. Heights depend on widths throughout, so the layouts ask heightForWidth, and each
 * change of content or expansion must call updateGeometry.
 */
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
// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
QColor colorOf(QRgb rgba) { return QColor::fromRgba(rgba); }

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Changes one role in a copy of the widget's palette, so its other colours stay as they were.
// WindowText is the role a QLabel draws its text with.
void setTextColor(QWidget* widget, QRgb rgba) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colorOf(rgba));
    widget->setPalette(p);
}

// The style hint makes Qt fall back to a fixed-pitch font when none of the listed families is
// installed.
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
    // QTextLayout breaks lines at U+2028, not at a newline. The replacement is one character for
    // one, so positions in the layout still index into text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetrics metrics(font);
    QStringList out;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before textStart and
        // textLength are read and before the next createLine. It is kept at 1 or more because
        // callers subtract the icon's room and may arrive at a negative width.
        line.setLineWidth(qMax(1, width));
        // The last permitted line takes all the remaining text up to the next break and leaves the
        // cutting to elidedText, since a wrapped line alone would not show that text follows. With
        // maxLines 2, "a\nb\nc" gives "a", then rest is "b" with more set, so the result is "a",
        // "b…". For "a\nb\n" nothing follows the second break, more is false and "b" stays as it
        // is.
        if (out.size() == maxLines - 1) {
            QString rest = text.mid(line.textStart());
            const qsizetype br = rest.indexOf(QChar::LineSeparator);
            const bool more = br >= 0 && br + 1 < rest.size();
            if (br >= 0) rest.truncate(br);
            QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            // The current line fits uncut, so elidedText added no mark although further lines are
            // dropped; it is asked again with the mark already in the text, so that the mark
            // counts towards the width.
            if (more && shown == rest) shown = metrics.elidedText(rest + QStringLiteral("…"), Qt::ElideRight, width);
            if (more && !shown.endsWith(QStringLiteral("…"))) shown += QStringLiteral("…");
            out << shown;
            break;
        }
        QString part = text.mid(line.textStart(), line.textLength());
        // A line that ends at a break includes the separator in its length; left in, it would be
        // drawn and measured with the text.
        if (part.endsWith(QChar::LineSeparator)) part.chop(1);
        out << part;
    }
    layout.endLayout();
    return out;
}

// A piece of the list whose texts and colours are set again on every
// language and theme change.
class Following : public QWidget {
public:
    using QWidget::QWidget;

protected:
    virtual void retranslate() {}
    virtual void restyle() = 0;
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LanguageChange) retranslate();
        if (widgets::isThemeChange(*event)) restyle();
    }
};

// A box with rounded corners around its layout, in the user's or the
// agent's bubble colour of the theme in use when it is drawn.
class BubbleFrame : public QWidget {
public:
    explicit BubbleFrame(bool user, QWidget* parent = nullptr) : QWidget(parent), user_(user) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kBubbleRadius, kBubbleRadius);
        painter.fillPath(path, colorOf(user_ ? scheme().primaryContainer : scheme().surfaceContainer));
    }

private:
    bool user_;
};

// A message's bubble row: the user's at the right, the agent's at the left.
class MarkdownRow : public Following {
public:
    MarkdownRow(const net::ChatMessage& message, QWidget* parent) : Following(parent), user_(message.isUser()) {
        setObjectName(user_ ? QStringLiteral("userBubble") : QStringLiteral("agentBubble"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* frame = new BubbleFrame(user_);
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(kBubblePaddingX, kBubblePaddingY, kBubblePaddingX, kBubblePaddingY);
        markdown_ = new BubbleMarkdown(message.text, user_);
        inner->addWidget(markdown_);
        // The stretch takes the spare width, so the frame stays at its content's width on its own
        // side. The fixed spacing remains even when the text is long enough to use up the stretch.
        if (user_) {
            layout->addSpacing(kSideRoom);
            layout->addStretch(1);
            layout->addWidget(frame);
        } else {
            layout->addWidget(frame);
            layout->addStretch(1);
            layout->addSpacing(kSideRoom);
        }
    }

private:
    // The text's colours live in the rendered document.
    void restyle() override { markdown_->restyle(); }

    bool user_;
    BubbleMarkdown* markdown_;
};

// A failed turn: an error icon and the message in the error colour.
class ErrorRow : public Following {
public:
    ErrorRow(const net::ChatMessage& message, QWidget* parent) : Following(parent) {
        setObjectName(QStringLiteral("errorBubble"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(6);
        icon_ = new QLabel;
        text_ = new QLabel(message.text);
        // Plain text keeps a message that contains angle brackets from being taken for rich text.
        text_->setTextFormat(Qt::PlainText);
        text_->setWordWrap(true);
        text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        QFont font = text_->font();
        font.setPixelSize(kErrorPixelSize);
        text_->setFont(font);
        layout->addWidget(icon_, 0, Qt::AlignTop);
        layout->addWidget(text_, 1);
        restyle();
    }

private:
    void restyle() override {
        // The pixmap has its colour and pixel ratio baked in, so it has to be drawn anew for each
        // theme.
        icon_->setPixmap(
            widgets::glyphPixmap(widgets::Glyph::Error, kToolIcon, colorOf(scheme().error), devicePixelRatioF()));
        // A style sheet, not the palette: the application's style sheet puts
        // palettes back when it changes with the theme.
        text_->setStyleSheet(QStringLiteral("QLabel{color:%1;}").arg(colorOf(scheme().error).name()));
    }

    QLabel* icon_;
    QLabel* text_;
};

// The tool's detail: selectable monospace text, as tall as its lines up to
// the limit, scrolling beyond.
class DetailBox : public QPlainTextEdit {
public:
    explicit DetailBox(const QString& text) {
        setReadOnly(true);
        setPlainText(text);
        setFont(toolFont());
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // The size is repeated here because a font rule in a style sheet takes precedence over
        // setFont, and a widget's own sheet over the application's.
        setStyleSheet(QStringLiteral("QPlainTextEdit{padding:4px 8px;font-size:%1px;}").arg(kToolPixelSize));
        setFont(toolFont());
    }

protected:
    // The height depends on how the text wraps, so it is worked out again after each resize.
    // setFixedHeight leads to another resize, but the second pass arrives at the same height and
    // the comparison ends the loop.
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        // The plain-text layout gives its height in lines, not pixels. With a line spacing of 14,
        // a margin of 4 and a chrome of 10, three lines need 10 + 42 + 8 = 60 pixels, while thirty
        // would need 438 and are held at 320.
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
        // The last two colours are the text colour at 8% and 6% opacity, so they tint whatever
        // bubble colour lies beneath and follow it from theme to theme.
        return {text, colorOf(s.primary), withAlpha(text, 0.08), withAlpha(text, 0.06), 13};
    }
    return {colorOf(s.onSurface), colorOf(s.primary), colorOf(s.surfaceContainerHighest), colorOf(s.surfaceContainerHigh),
            13};
}

BubbleMarkdown::BubbleMarkdown(const QString& markdown, bool user, QWidget* parent)
    : widgets::MarkdownView(parent), markdown_(markdown), user_(user) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the widget both leave their background unpainted, so the rounded frame
    // behind them shows through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser{background:transparent;border:none;}"));
    document()->setDocumentMargin(0);
    restyle();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the layouts would use the height of sizeHint, and text wrapped at a
    // narrower width would be cut off, as the scroll bars are off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The colours are part of the rendered document, so a new theme means rendering the stored source
// again. The probe must be cloned after that, or it would measure the earlier rendering.
void BubbleMarkdown::restyle() {
    setUntrustedMarkdown(markdown_, markdownStyle(user_));
    probe_.reset(document()->clone());
    probe_->setDocumentMargin(0);
    // A text width of -1 turns wrapping off, which makes idealWidth the width of the longest line.
    probe_->setTextWidth(-1);
    // Rounded up with one pixel to spare, so that the text does not wrap at its own ideal width:
    // 120.3 becomes 122.
    idealWidth_ = static_cast<int>(std::ceil(probe_->idealWidth())) + 1;
    updateGeometry();
}

BubbleMarkdown::~BubbleMarkdown() = default;

int BubbleMarkdown::chrome() const { return 2 * frameWidth(); }

// Lays out the probe, not the shown document, so a layout can try several widths without
// disturbing what is on screen. The probe keeps the last width tried; each call therefore sets its
// own before reading the size.
int BubbleMarkdown::heightForWidth(int width) const {
    probe_->setTextWidth(qMax(1, width - chrome()));
    return static_cast<int>(std::ceil(probe_->size().height())) + chrome();
}

// heightForWidth takes the chrome off again, so the probe is measured at exactly idealWidth_.
QSize BubbleMarkdown::sizeHint() const {
    const int width = idealWidth_ + chrome();
    return {width, heightForWidth(width)};
}

QSize BubbleMarkdown::minimumSizeHint() const {
    // The least height is the text's unwrapped one: the height at the least
    // width would be the list's least height, however wide it is, and leave
    // it scrolling on into blank space.
    return {qMin(idealWidth_, 40) + chrome(), heightForWidth(idealWidth_ + chrome())};
}

// The icon and label of a tool step, drawn by hand because a QLabel cannot wrap and end in an
// ellipsis after a set number of lines. It reads the owner's text and state directly and keeps no
// copy, so the owner must ask for a new layout and a repaint when they change.
class ToolBubble::Line : public QWidget {
public:
    Line(ToolBubble* owner) : QWidget(owner), owner_(owner) {
        setFont(toolFont());
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Shared by measuring, painting and ToolBubble::shownLines, so the reserved height matches the
    // lines drawn. The icon and its gap, 20 pixels together, come off the width first.
    QStringList lines(int width) const {
        return elidedLines(owner_->text_, font(), width - kToolIcon - kToolIconGap,
                           owner_->expanded_ ? kExpandedLines : kCollapsedLines);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The 4 is 2 pixels above and 2 below, matching the y at which painting starts. With a
        // line spacing of 13, two lines give 26 + 4 = 30; a single line is lower than the icon and
        // gives 14 + 4 = 18.
        return qMax(kToolIcon, static_cast<int>(lines(width).size()) * fontMetrics().lineSpacing()) + 4;
    }
    QSize sizeHint() const override {
        const int width = fontMetrics().horizontalAdvance(owner_->text_) + kToolIcon + kToolIconGap + 1;
        return {width, heightForWidth(width)};
    }
    // The least height is measured at 200 pixels, not at the least width of 40, where a label
    // would wrap into more lines and claim height that wider rows don't need.
    QSize minimumSizeHint() const override { return {kToolIcon + kToolIconGap + 20, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The wrench marks a step that cannot be opened; the chevrons appear only where a click
        // has something to show.
        const widgets::Glyph glyph = !owner_->hasDetails_ ? widgets::Glyph::Wrench
                                     : owner_->expanded_  ? widgets::Glyph::ChevronDown
                                                          : widgets::Glyph::ChevronRight;
        const QColor muted = colorOf(scheme().onSurfaceVariant);
        const int lineSpacing = fontMetrics().lineSpacing();
        // Centres the icon on the first line of text, not on the whole label, so it stays in place
        // when the label gets longer.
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

// A detail made up only of white space counts as none: no box is created, detail_ stays null and
// the line does not react to clicks. Otherwise the box gets the text untrimmed, so the indentation
// of its first line survives.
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
        // Hidden explicitly, so showing the row does not show the box too; a hidden widget takes
        // no room in the layout.
        detail_->hide();
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(kDetailIndent, 0, 0, 0);
        indent->addWidget(detail_);
        column->addLayout(indent);
    }
}

QWidget* ToolBubble::line() const { return line_; }

QStringList ToolBubble::shownLines() const { return line_->lines(line_->width()); }

// Installed on the line only when there is a detail, which is what lets toggle use detail_ without
// a null check.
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
    // Expanding raises the limit from two lines to three, so the height may change. The repaint is
    // asked for separately because the chevron turns even when the height stays the same.
    line_->updateGeometry();
    line_->update();
}

// A role that is neither error, tool nor user ends up as an agent bubble. Without a parent the
// caller owns the widget until a layout or another widget takes it over.
QWidget* bubbleFor(const net::ChatMessage& message, QWidget* parent) {
    if (message.isError()) return new ErrorRow(message, parent);
    if (message.isTool()) return new ToolBubble(message, parent);
    return new MarkdownRow(message, parent);
}

namespace {

// "考え中…" / "Thinking…" with a progress ring.
class ThinkingLine : public Following {
public:
    explicit ThinkingLine(QWidget* parent) : Following(parent) {
        setObjectName(QStringLiteral("thinking"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(8);
        layout->addWidget(new widgets::ProgressRing(14));
        text_ = new QLabel;
        text_->setObjectName(QStringLiteral("thinkingText"));
        layout->addWidget(text_);
        layout->addStretch(1);
        retranslate();
        restyle();
    }

private:
    void retranslate() override { text_->setText(l10n::appL10n().pick("考え中…", "Thinking…")); }
    // The palette is set on the label, not on this row, so the resulting change event goes to the
    // label and does not come back to changeEvent here.
    void restyle() override { setTextColor(text_, scheme().onSurfaceVariant); }

    QLabel* text_;
};

// The strip in the secondary container colour above a Codex chat.
class ConversationNote : public Following {
public:
    explicit ConversationNote(QWidget* parent) : Following(parent) {
        setObjectName(QStringLiteral("separateConversationNote"));
        // Makes Qt fill the strip with the palette's Window colour, which restyle sets; without it
        // that colour would not be painted.
        setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 6, 12, 6);
        layout->setSpacing(8);
        icon_ = new QLabel;
        text_ = new QLabel;
        text_->setObjectName(QStringLiteral("noteText"));
        text_->setTextFormat(Qt::PlainText);
        text_->setWordWrap(true);
        QFont font = text_->font();
        font.setPixelSize(12);
        text_->setFont(font);
        layout->addWidget(icon_, 0, Qt::AlignTop);
        layout->addWidget(text_, 1);
        retranslate();
        restyle();
    }

private:
    void retranslate() override {
        text_->setText(l10n::appL10n().pick(
            "Codex は 1 つの会話を同時に 2 か所から開けません。このチャットは、端末で動いている Codex "
            "とは別の会話として進みます。",
            "Codex cannot have the same conversation open in two places at once. This chat continues as a separate "
            "conversation from the Codex running in the terminal."));
    }
    void restyle() override {
        const QColor window = colorOf(scheme().secondaryContainer);
        const QColor text = colorOf(scheme().onSecondaryContainer);
        // setPalette sends a change event to this same widget while restyle is still running. On
        // such a nested call the colours already match, so the comparison also prevents endless
        // recursion.
        QPalette p = palette();
        // Setting the same colours again would only send another change.
        if (p.color(QPalette::Window) != window || p.color(QPalette::WindowText) != text) {
            p.setColor(QPalette::Window, window);
            p.setColor(QPalette::WindowText, text);
            setPalette(p);
        }
        icon_->setPixmap(widgets::glyphPixmap(widgets::Glyph::Info, kToolIcon, text, devicePixelRatioF()));
    }

    QLabel* icon_;
    QLabel* text_;
};

}  // namespace

// Like separateConversationNote, it returns a plain QWidget so that the row classes stay private
// to this source; with no parent, the caller has to place the widget in a layout or own it.
QWidget* thinkingLine(QWidget* parent) { return new ThinkingLine(parent); }

QWidget* separateConversationNote(QWidget* parent) { return new ConversationNote(parent); }

}  // namespace vk::screens
