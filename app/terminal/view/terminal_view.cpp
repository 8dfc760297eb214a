#include "terminal/view/terminal_view.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QLineF>
#include <QtGui/QBackingStore>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethod>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include "input/key_encoder.h"
#include "input/key_map.h"
#include "input/paste_policy.h"
#include "platform/shortcut_policy.h"
#include "terminal/core/terminal.h"
#include "terminal/view/terminal_controller.h"

namespace vk::terminal::view {
namespace {

// A mouse press becomes a drag once the pointer moved this far.
constexpr double kDragSlop = 2.0;
constexpr int kScrollBarWidth = 10;

theme::TerminalTheme defaultTheme() { return theme::kTerminalThemes.front().colors; }

std::string_view bytesView(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

TerminalView::TerminalView(QWidget* parent)
    : QWidget(parent),
      render_(1.0, TerminalStyle{}, defaultTheme()),
      textEdit_(CustomTextEdit::Callbacks{
          .onInsert = [this](const QString& text) { onInsert(text); },
          .onComposing = [this](const std::optional<QString>& text) { onComposing(text); },
          .onEditingStateReset =
              [this] {
                  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImSurroundingText | Qt::ImCursorPosition);
              },
      }) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setCursor(Qt::IBeamCursor);
    // Right and middle clicks are the view's: it reports them to the
    // program or hands them to its user through secondaryTapUp.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setMouseTracking(false);

    ownController_ = new TerminalController(this);
    controller_ = ownController_;
    controllerConnection_ = connect(controller_, &TerminalController::changed, this, &TerminalView::onSelectionChanged);
    render_.setController(controller_);

    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setCursor(Qt::ArrowCursor);
    // Opaque (its style sheet fills it), so that what it covers is not
    // painted again each time it moves: the rows under it keep what they
    // showed.
    scrollBar_->setAttribute(Qt::WA_OpaquePaintEvent, true);
    scrollBar_->hide();
    styleScrollBar();
    connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (value == static_cast<int>(render_.scrollOffset())) return;
        render_.setScrollOffset(value);
        scheduleFrame();
    });

    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &TerminalView::frame);
    sinceFrame_.start();

    connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, this, [this] {
        render_.clearFontCache();
        scheduleFrame();
        update();
    });
}

TerminalView::~TerminalView() {
    if (terminal_) terminal_->removeListener(terminalListener_);
}

void TerminalView::setTerminal(std::shared_ptr<Terminal> terminal) {
    if (terminal == terminal_) return;
    // Anchors of the old terminal's lines mean nothing in the new one.
    controller_->clearSelection();
    if (terminal_) terminal_->removeListener(terminalListener_);
    const std::shared_ptr<Terminal> previous = std::move(terminal_);
    terminal_ = std::move(terminal);
    if (terminal_) terminalListener_ = terminal_->addListener([this] { onTerminalChanged(); });
    showingAltBuffer_ = terminal_ && terminal_->isUsingAltBuffer();
    altScroll_.reset();
    render_.setTerminal(terminal_.get());
    render_.invalidate();
    update();
    scheduleFrame();
}

void TerminalView::setController(TerminalController* controller) {
    if (controller && controller == controller_) return;
    if (!controller && controller_ && controller_ == ownController_) return;
    disconnect(controllerConnection_);
    if (controller && ownController_) {
        delete ownController_;
        ownController_ = nullptr;
    }
    if (!controller) {
        ownController_ = new TerminalController(this);
        controller = ownController_;
    }
    controller_ = controller;
    controllerConnection_ = connect(controller_, &TerminalController::changed, this, &TerminalView::onSelectionChanged);
    disconnect(controllerGone_);
    // A configured controller that goes first leaves the view with one of
    // its own rather than with a dangling one.
    if (controller_ != ownController_)
        controllerGone_ = connect(controller_, &QObject::destroyed, this, [this] {
            controller_ = nullptr;
            setController(nullptr);
        });
    render_.setController(controller_);
    onSelectionChanged();
}

void TerminalView::onSelectionChanged() {
    selectionText_ = selectedText();
    selectionTextStale_ = false;
    scheduleFrame();
}

void TerminalView::onTerminalChanged() {
    // Reading the selection's text costs its length: of many small writes
    // within a frame, the first compares it and the frame the rest.
    selectionTextStale_ = selectionText_.has_value();
    if (selectionTextStale_ && (!sinceSelectionCheck_.isValid() || sinceSelectionCheck_.elapsed() >= kFrameIntervalMs))
        checkSelectionText();
    scheduleFrame();
}

void TerminalView::checkSelectionText() {
    if (!selectionTextStale_) return;
    selectionTextStale_ = false;
    sinceSelectionCheck_.start();
    // A selection marks text, not cells: once output writes other text where
    // it lies (a cleared screen written anew), it has nothing left to mark.
    // Lines that only move keep it, their anchors with them.
    if (selectionText_ && selectedText() != selectionText_) controller_->clearSelection();
}

void TerminalView::setTheme(const theme::TerminalTheme& theme) {
    render_.setTheme(theme);
    styleScrollBar();
    update();
}

void TerminalView::styleScrollBar() {
    // A thin bar in the terminal's own colours: the handle is the
    // foreground faded into the background.
    const QColor bg = QColor::fromRgb(theme().background);
    const QColor fg = QColor::fromRgb(theme().foreground);
    const auto mix = [&](double f) {
        return QColor::fromRgbF(bg.redF() + (fg.redF() - bg.redF()) * f, bg.greenF() + (fg.greenF() - bg.greenF()) * f,
                                bg.blueF() + (fg.blueF() - bg.blueF()) * f);
    };
    scrollBar_->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: %3px; margin: 0; border: none; }"
                       "QScrollBar::handle:vertical { background: %2; min-height: 24px; border-radius: 3px;"
                       " margin: 2px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(bg.name(), mix(0.35).name())
            .arg(kScrollBarWidth));
}

void TerminalView::setTerminalStyle(const TerminalStyle& style) {
    render_.setTextStyle(style);
    update();
    scheduleFrame();
}

void TerminalView::setTextScaler(double scaler) {
    render_.setTextScaler(scaler);
    update();
    scheduleFrame();
}

void TerminalView::setPadding(int padding) {
    padding = std::max(0, padding);
    if (padding == padding_) return;
    padding_ = padding;
    layoutBox();
    update();
}

void TerminalView::setReadOnly(bool readOnly) {
    if (readOnly == readOnly_) return;
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly_);
    textEdit_.setReadOnly(readOnly_, hasFocus());
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

CellOffset TerminalView::cellAt(QPointF position) const { return render_.getCellOffset(toBox(position)); }

QPointF TerminalView::cursorPosition() const {
    render_.layout();
    return render_.cursorOffset() + QPointF(padding_, padding_);
}

double TerminalView::scrollOffset() const {
    render_.layout();
    return render_.scrollOffset();
}

double TerminalView::maxScrollExtent() const {
    render_.layout();
    return render_.maxScrollExtent();
}

bool TerminalView::isStuckToBottom() const {
    render_.layout();
    return render_.stickToBottom();
}

void TerminalView::jumpTo(double offset) {
    render_.setScrollOffset(offset);
    scheduleFrame();
}

void TerminalView::scrollToBottom() {
    render_.scrollToBottom();
    scheduleFrame();
}

std::optional<QString> TerminalView::selectedText() const {
    if (!terminal_) return std::nullopt;
    const std::optional<BufferRangeLine> selection = controller_->selection();
    if (!selection) return std::nullopt;
    return QString::fromStdString(terminal_->buffer().getText(*selection));
}

void TerminalView::copySelection() {
    const std::optional<QString> text = selectedText();
    if (text) QGuiApplication::clipboard()->setText(*text);
}

void TerminalView::pasteClipboard() {
    if (!terminal_) return;
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return;
    terminal_->textInput(bytesView(input::pasteBytes(text, terminal_->bracketedPasteMode())));
    controller_->clearSelection();
    afterInput();
}

void TerminalView::selectAll() {
    if (!terminal_) return;
    Buffer& buffer = terminal_->buffer();
    const int n = buffer.height();
    const CellOffset begin{0, std::max(0, n - terminal_->viewHeight())};
    const CellOffset end{terminal_->viewWidth(), n - 1};
    controller_->setSelection(buffer.createAnchorFromOffset(begin), buffer.createAnchorFromOffset(end),
                              SelectionMode::line);
}

QSize TerminalView::sizeHint() const {
    const QSizeF cell = render_.cellSize();
    return QSize(static_cast<int>(std::ceil(80 * cell.width())) + 2 * padding_,
                 static_cast<int>(std::ceil(24 * cell.height())) + 2 * padding_);
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled: return !readOnly_;
        case Qt::ImCursorRectangle: return QRectF(cursorPosition(), render_.cellSize());
        case Qt::ImFont: return render_.painter().textStyle().toTextStyle({}, render_.painter().textScaler()).font;
        case Qt::ImHints:
            return static_cast<int>(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhMultiLine);
        case Qt::ImSurroundingText: return textEdit_.committedText();
        case Qt::ImCursorPosition:
        case Qt::ImAnchorPosition: return static_cast<int>(textEdit_.committedText().size());
        case Qt::ImEnterKeyType: return Qt::EnterKeyReturn;
        default: return QWidget::inputMethodQuery(query);
    }
}

bool TerminalView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Keys the terminal takes beat the window's shortcuts: plain
            // Ctrl+letter must reach the program. Search belongs to the
            // view's user.
            auto* key = static_cast<QKeyEvent*>(event);
            if (platform::shortcutFor(*key) == platform::ShortcutAction::Search) break;
            if (input::keyToTerminalKey(key->key(), key->modifiers()) || input::isTypedText(key->text())) {
                key->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            // Tab moves the focus in a dialog; here it is a key for the program.
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                keyPressEvent(key);
                return true;
            }
            break;
        }
        default: break;
    }
    return QWidget::event(event);
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sized_ = true;
    layoutBox();
}

void TerminalView::layoutBox() {
    // Before its first resize event a widget has a made-up size: the
    // terminal keeps its own until the view has a real one.
    if (!sized_) return;
    render_.setSize(QSize(std::max(0, width() - 2 * padding_), std::max(0, height() - 2 * padding_)));
    scrollBar_->setGeometry(width() - kScrollBarWidth, 0, kScrollBarWidth, height());
    syncScrollBar();
    scheduleFrame();
}

void TerminalView::syncScrollBar() {
    const int max = static_cast<int>(std::ceil(render_.maxScrollExtent()));
    const bool show = max > 0 && terminal_ && !terminal_->isUsingAltBuffer();
    const QSignalBlocker block(scrollBar_);
    scrollBar_->setRange(0, max);
    scrollBar_->setPageStep(std::max(1, render_.size().height()));
    scrollBar_->setSingleStep(std::max(1, static_cast<int>(render_.lineHeight())));
    scrollBar_->setValue(static_cast<int>(render_.scrollOffset()));
    scrollBar_->setVisible(show);
}

void TerminalView::scheduleFrame() {
    if (frameTimer_.isActive()) return;
    // The first change after a quiet spell paints on the next turn of the
    // loop; changes within a frame of the last one wait for the next frame.
    const qint64 since = sinceFrame_.elapsed();
    frameTimer_.start(static_cast<int>(std::max<qint64>(0, frameIntervalMs_ - since)));
}

void TerminalView::setFrameIntervalMs(int ms) {
    if (ms == frameIntervalMs_) return;
    frameIntervalMs_ = ms;
    if (!frameTimer_.isActive()) return;
    frameTimer_.stop();
    scheduleFrame();
}

void TerminalView::frame() {
    sinceFrame_.restart();
    if (!terminal_) return;
    checkSelectionText();
    const bool alt = terminal_->isUsingAltBuffer();
    if (alt != showingAltBuffer_) {
        showingAltBuffer_ = alt;
        altScroll_.reset();
    }
    const DirtyRegion dirty = render_.takeDirtyRegion();
    syncScrollBar();
    // A hidden view is not painted.
    paintAsked_ = isVisible() && (dirty.full || dirty.scrollRows > 0 || !dirty.rows.isEmpty());
    if (dirty.full) {
        update();
    } else {
        if (dirty.scrollRows > 0) {
            const QRect box(QPoint(padding_, padding_), render_.size());
            scroll(0, -dirty.scrollRows * static_cast<int>(render_.lineHeight()), box);
        }
        if (!dirty.rows.isEmpty()) update(dirty.rows.translated(padding_, padding_));
    }
    notifyEditableRect();
}

void TerminalView::notifyEditableRect() {
    if (!hasFocus() || !textEdit_.hasInputConnection()) return;
    const QRectF caret(cursorPosition(), render_.cellSize());
    if (caret == lastCaret_) return;
    lastCaret_ = caret;
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

bool TerminalView::frameDue() const {
    return paintAsked_ || (frameTimer_.isActive() && frameTimer_.remainingTime() == 0);
}

void TerminalView::paintEvent(QPaintEvent* event) {
    paintAsked_ = false;
    QPainter p(this);
    const QRgb screen = render_.screenBackground();
    const QColor background = QColor::fromRgb(qRgb(qRed(screen), qGreen(screen), qBlue(screen)));
    for (const QRect& r : event->region()) p.fillRect(r, background);
    p.translate(padding_, padding_);
    // What the scroll bar covers never shows, whatever is painted there.
    const QRegion hidden = scrollBar_->isVisible() ? QRegion(scrollBar_->geometry()) : QRegion();
    // Only a paint into the window changes what is on screen; render() and
    // grab() paint elsewhere.
    QPoint offset;
    const bool onScreen = backingStore() && redirected(&offset) == backingStore()->paintDevice() && !sharedPainter();
    render_.paint(p, event->region().translated(-padding_, -padding_), hidden.translated(-padding_, -padding_),
                  onScreen);
}

QPointF TerminalView::toBox(QPointF widgetPosition) const { return widgetPosition - QPointF(padding_, padding_); }

void TerminalView::afterInput() { scrollToBottom(); }

KeyEventResult TerminalView::handleKeyEvent(KeyPhase phase, const QKeyEvent& event) {
    if (phase != KeyPhase::up) {
        switch (platform::shortcutFor(event)) {
            case platform::ShortcutAction::Copy: copySelection(); return KeyEventResult::handled;
            case platform::ShortcutAction::Paste: pasteClipboard(); return KeyEventResult::handled;
            case platform::ShortcutAction::SelectAll: selectAll(); return KeyEventResult::handled;
            case platform::ShortcutAction::Search:
            case platform::ShortcutAction::None: break;
        }
    }
    if (phase == KeyPhase::up || !terminal_) return KeyEventResult::ignored;
    // What a key types without Alt is not sent here: it takes the input
    // method's way (keyPressEvent), so that a composition sees every key.
    const QByteArray bytes =
        input::encodeKeyStroke(event.key(), event.modifiers(), event.text(), input::keyModesOf(*terminal_));
    if (bytes.isEmpty()) return KeyEventResult::ignored;
    terminal_->textInput(bytesView(bytes));
    afterInput();
    return KeyEventResult::handled;
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    const KeyPhase phase = event->isAutoRepeat() ? KeyPhase::repeat : KeyPhase::down;
    const KeyEventResult result =
        textEdit_.onKeyEvent(phase, *event, [&] { return handleKeyEvent(phase, *event); });
    if (result != KeyEventResult::ignored) {
        event->accept();
        return;
    }
    // A key no rule took types its text, as the platform's input would.
    if (input::typesText(event->modifiers(), event->text()) && textEdit_.platformText(event->text())) {
        event->accept();
        return;
    }
    event->ignore();
}

void TerminalView::keyReleaseEvent(QKeyEvent* event) {
    // Qt repeats a held key as release and press pairs: the press is the repeat.
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    const KeyEventResult result =
        textEdit_.onKeyEvent(KeyPhase::up, *event, [&] { return handleKeyEvent(KeyPhase::up, *event); });
    if (result == KeyEventResult::ignored)
        event->ignore();
    else
        event->accept();
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    textEdit_.inputMethodEvent(*event);
    event->accept();
}

void TerminalView::onInsert(const QString& text) {
    if (!terminal_) return;
    terminal_->textInput(bytesView(input::encodeCommittedText(text, input::keyModesOf(*terminal_))));
    afterInput();
}

void TerminalView::onComposing(const std::optional<QString>& text) {
    const QString shown = text.value_or(QString());
    if (shown == render_.composingText()) return;
    render_.setComposingText(shown);
    scheduleFrame();
}

void TerminalView::onTapDown() {
    if (controller_->selection()) {
        controller_->clearSelection();
        return;
    }
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
}

bool TerminalView::forward(TerminalMouseButton button, TerminalMouseButtonState state, QPointF boxPosition) {
    if (readOnly_ || !controller_->shouldSendPointerInput(PointerInput::tap)) return false;
    return render_.mouseEvent(button, state, boxPosition);
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
    const QPointF at = toBox(event->position());
    lastPointer_ = at;
    event->accept();
    switch (event->button()) {
        case Qt::LeftButton:
            left_ = Press{true, false, at};
            dragging_ = false;
            left_.reported = forward(TerminalMouseButton::left, TerminalMouseButtonState::down, at);
            onTapDown();
            if (tapDetector_.tapDown(event->globalPosition(), event->timestamp())) render_.selectWord(at);
            break;
        case Qt::RightButton:
        case Qt::MiddleButton: {
            if (secondary_.down) break;
            secondaryButton_ = event->button();
            const auto button =
                event->button() == Qt::RightButton ? TerminalMouseButton::right : TerminalMouseButton::middle;
            secondary_ = Press{true, forward(button, TerminalMouseButtonState::down, at), at};
            break;
        }
        default: event->ignore(); break;
    }
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (!left_.down || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF at = toBox(event->position());
    if (!dragging_) {
        if (QLineF(left_.position, at).length() <= kDragSlop) return;
        dragging_ = true;
        tapDetector_.cancel();
        render_.selectCharacters(left_.position);
    }
    render_.selectCharacters(left_.position, at);
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF at = toBox(event->position());
    event->accept();
    if (event->button() == Qt::LeftButton && left_.down) {
        // A program that saw the press also sees the release, whatever the
        // gesture became; the release row is kept on the screen.
        if (left_.reported)
            forward(TerminalMouseButton::left, TerminalMouseButtonState::up,
                    QPointF(at.x(), std::max(at.y(), render_.screenTop())));
        const bool wasDrag = dragging_;
        left_ = Press{};
        dragging_ = false;
        if (wasDrag) return;
        if (tapDetector_.tapUp(event->globalPosition(), event->timestamp()))
            Q_EMIT tapUp(event->position(), render_.getCellOffset(at));
        return;
    }
    if (event->button() == secondaryButton_ && secondary_.down) {
        const auto button =
            secondaryButton_ == Qt::RightButton ? TerminalMouseButton::right : TerminalMouseButton::middle;
        const bool reported = forward(button, TerminalMouseButtonState::up, at);
        const bool pressReported = secondary_.reported;
        secondary_ = Press{};
        secondaryButton_ = Qt::NoButton;
        // The program took the click: no context menu over it.
        if (reported || pressReported) return;
        Q_EMIT secondaryTapUp(event->globalPosition(), render_.getCellOffset(at));
    }
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt hands over the second press of a double click only as this event.
    // It is a press like any other: the gesture detector tells the double
    // click from the presses' own times, and a program that reports the
    // mouse sees the press too.
    mousePressEvent(event);
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (!terminal_) return;
    lastPointer_ = toBox(event->position());
    const double lineHeight = render_.lineHeight();
    double pixels = 0;
    if (!event->pixelDelta().isNull())
        pixels = event->pixelDelta().y();
    else
        pixels = event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * lineHeight;
    if (pixels == 0) return;
    if (terminal_->isUsingAltBuffer()) {
        // Scrolling up (content down) is a negative move of the position.
        const int steps = altScroll_.scrollBy(-pixels, lineHeight);
        for (int i = 0; i < std::abs(steps); ++i) sendScrollStep(steps < 0);
        return;
    }
    render_.setScrollOffset(render_.scrollOffset() - pixels);
    scheduleFrame();
}

void TerminalView::sendScrollStep(bool up) {
    if (!terminal_) return;
    const TerminalMouseButton button = up ? TerminalMouseButton::wheelUp : TerminalMouseButton::wheelDown;
    if (render_.mouseEvent(button, TerminalMouseButtonState::down, lastPointer_)) return;
    terminal_->keyInput(up ? TerminalKey::arrowUp : TerminalKey::arrowDown);
}

// The base class would repaint the whole view; the cursor row is enough.
void TerminalView::focusInEvent(QFocusEvent*) {
    textEdit_.openInputConnection();
    lastCaret_ = QRectF();
    render_.setFocused(true);
    scheduleFrame();
}

void TerminalView::focusOutEvent(QFocusEvent*) {
    textEdit_.closeInputConnectionIfNeeded();
    render_.setFocused(false);
    scheduleFrame();
}

}  // namespace vk::terminal::view
