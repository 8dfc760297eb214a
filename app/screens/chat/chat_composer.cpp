/*
 * Provides the message entry bar: a field that grows with its text beside a stack that shows
 * either the send button or a progress ring. Enter and a click on the button run the same
 * callback, which has to read and clear the field itself. setSending affects only the button and
 * the ring, so Enter still reaches the callback during a turn and the callback must turn it away,
 * as ChatPane::send does.
 */
#include "screens/chat/chat_composer.h"

#include <QtCore/QEvent>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QToolButton>

#include "l10n/app_localizations.h"
#include "widgets/glyphs.h"
#include "widgets/progress_ring.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kSendGlyph = 18;

}  // namespace

ComposerEdit::ComposerEdit(std::function<void()> onSubmit, QWidget* parent)
    : QPlainTextEdit(parent), onSubmit_(std::move(onSubmit)) {
    // Tab moves the focus on to the next widget and is not typed into the message.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(document(), &QTextDocument::contentsChanged, this, [this] { fitHeight(); });
    fitHeight();
}

// Text under composition is held in the layout of the cursor's block and is not yet part of the
// document, so toPlainText would not reveal it.
bool ComposerEdit::isComposing() const {
    const QTextLayout* layout = textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

int ComposerEdit::shownLines() const { return lines_; }

void ComposerEdit::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) return QPlainTextEdit::keyPressEvent(event);
    // Swallowed here, since submitting now would send the message without the text still being
    // composed.
    if (isComposing()) {
        event->accept();
        return;
    }
    // Enter on the number pad carries KeypadModifier; with that masked out, both Enter keys
    // compare equal below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::ShiftModifier) {
        // The edit goes through a copy of the cursor, which changes the document but does not
        // scroll the view, hence the call that follows.
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        return;
    }
    if (modifiers == Qt::NoModifier) {
        if (onSubmit_) onSubmit_();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerEdit::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

// Runs on every change of text and of size, because a new width can wrap the text differently.
// setFixedHeight causes another resize and so another call, which ends once the height is the
// wanted one.
void ComposerEdit::fitHeight() {
    // Wrapped lines count: the plain-text layout measures in lines.
    const int all = qRound(document()->documentLayout()->documentSize().height());
    // Eight wrapped lines are shown as five with scrolling allowed; an empty field still counts as
    // one line.
    const int lines = qBound(1, all, kMaxLines);
    // Only what goes past the last line that fits scrolls.
    setVerticalScrollBarPolicy(all > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int chrome = height() - viewport()->height();
    // With a chrome of 2, a line spacing of 16 and a margin of 4, three lines need 2 + 48 + 8 + 2
    // = 60 pixels.
    const int wanted = chrome + lines * fontMetrics().lineSpacing() + qRound(2 * document()->documentMargin()) + 2;
    lines_ = lines;
    if (height() != wanted) setFixedHeight(wanted);
}

ChatComposer::ChatComposer(std::function<void()> onSend, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 8);
    row->setSpacing(8);
    edit_ = new ComposerEdit(onSend);
    // Aligned to the bottom like the button, so the button stays level with the last line as the
    // field grows.
    row->addWidget(edit_, 1, Qt::AlignBottom);

    auto* action = new QWidget;
    action_ = new QStackedLayout(action);
    send_ = new QToolButton;
    send_->setAutoRaise(true);
    send_->setCursor(Qt::PointingHandCursor);
    send_->setIconSize(QSize(kSendGlyph, kSendGlyph));
    connect(send_, &QToolButton::clicked, this, [onSend] {
        if (onSend) onSend();
    });
    auto* ringBox = new QWidget;
    auto* ringLayout = new QHBoxLayout(ringBox);
    ringLayout->setContentsMargins(0, 0, 0, 0);
    progress_ = new widgets::ProgressRing(16);
    ringLayout->addWidget(progress_, 0, Qt::AlignCenter);
    // The order fixes the indexes that setSending uses: 0 for the button, 1 for the ring.
    action_->addWidget(send_);
    action_->addWidget(ringBox);
    // A fixed size of at least 30 by 30 keeps the field from changing width, and so from wrapping
    // anew, when the ring replaces the button.
    action->setFixedSize(send_->sizeHint().expandedTo(QSize(30, 30)));
    row->addWidget(action, 0, Qt::AlignBottom);
    retranslate();
    restyle();
}

void ChatComposer::retranslate() {
    const auto& t = l10n::appL10n();
    edit_->setPlaceholderText(t.pick("エージェントに送る", "Send to the agent"));
    const QString label = t.pick("送る", "Send");
    send_->setToolTip(label);
    // The button shows only an icon, so screen readers depend on this name.
    send_->setAccessibleName(label);
}

void ChatComposer::restyle() {
    send_->setIcon(QIcon(widgets::glyphPixmap(
        widgets::Glyph::Send, kSendGlyph, QColor::fromRgba(widgets::uiTheme().scheme.primary), devicePixelRatioF())));
    // The top line takes its colour from the theme while painting and needs a repaint to pick up
    // the new one.
    update();
}

void ChatComposer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    if (widgets::isThemeChange(*event)) restyle();
}

void ChatComposer::setSending(bool sending) {
    send_->setEnabled(!sending);
    action_->setCurrentIndex(sending ? 1 : 0);
}

// The line lies in the layout's top margin of 9 pixels, where no child covers it.
void ChatComposer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(QColor::fromRgba(widgets::uiTheme().scheme.outlineVariant));
    painter.drawLine(0, 0, width(), 0);
}

}  // namespace vk::screens
