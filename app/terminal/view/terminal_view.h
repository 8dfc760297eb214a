#pragma once

#include <memory>
#include <optional>

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include "terminal/core/buffer_range.h"
#include "terminal/core/mouse.h"
#include "terminal/view/custom_text_edit.h"
#include "terminal/view/render_terminal.h"
#include "terminal/view/terminal_gestures.h"

class QScrollBar;

namespace vk::terminal {
class Terminal;
}

namespace vk::terminal::view {

class TerminalController;

// Shows one terminal and takes the user's keys, composed text, mouse and
// wheel for it.
//
// The view sizes the terminal to the space it gets (Terminal::resize, so the
// terminal's host hears of it whenever the size in cells changes), keeps
// the last line at the bottom until the user scrolls back, paints at most
// once a display frame and then only the rows that changed, and sends keys,
// text, pastes and mouse reports through the terminal to its host.
//
// Copy, paste and select-all are the platform's shortcuts (Ctrl+Shift+C/V/A
// on Linux); every other key the terminal has no use for, search included,
// goes on to the parent widget.
class TerminalView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kFrameIntervalMs = 16;

    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    // The terminal to show (shared with its owner). A new terminal takes the
    // view's current size in cells; a selection in the old one is cleared.
    void setTerminal(std::shared_ptr<Terminal> terminal);
    const std::shared_ptr<Terminal>& terminal() const { return terminal_; }
    // The least time between two frames, kFrameIntervalMs unless set: a
    // window thread short of a core paints a flood less often. A change held
    // back by it is painted at the next frame, and a frame waiting for the
    // old interval waits no longer than the new one from the last.
    void setFrameIntervalMs(int ms);
    int frameIntervalMs() const { return frameIntervalMs_; }
    // The selection's holder; none gives the view one of its own.
    void setController(TerminalController* controller);
    TerminalController* controller() const { return controller_; }
    void setTheme(const theme::TerminalTheme& theme);
    const theme::TerminalTheme& theme() const { return render_.painter().theme(); }
    void setTerminalStyle(const TerminalStyle& style);
    const TerminalStyle& terminalStyle() const { return render_.painter().textStyle(); }
    void setTextScaler(double scaler);
    // Logical pixels on every side of the grid, in the background colour.
    void setPadding(int padding);
    int padding() const { return padding_; }
    // A read-only view takes no composed text and sends no mouse reports.
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return readOnly_; }

    QSizeF cellSize() const { return render_.cellSize(); }
    double lineHeight() const { return render_.lineHeight(); }
    std::optional<TerminalSize> sizeInCells() const { return render_.lastSize(); }
    // The cell under a point of the widget, clamped to the grid; its line
    // counts from the oldest scrollback line (a buffer line index).
    CellOffset cellAt(QPointF position) const;
    // The cursor cell's top-left corner in the widget.
    QPointF cursorPosition() const;

    // Pixels scrolled from the top of the scrollback, and the largest value.
    double scrollOffset() const;
    double maxScrollExtent() const;
    bool isStuckToBottom() const;
    // Whether a frame of the terminal's changes is to be painted in this
    // turn of the event loop: its time has come, or it asked for the paint
    // and the paint has not run yet.
    bool frameDue() const;
    void jumpTo(double offset);
    void scrollToBottom();

    // Buffer::getText of the selection; none without one.
    std::optional<QString> selectedText() const;
    void copySelection();
    void pasteClipboard();
    // The screen, without the scrollback.
    void selectAll();

    // The input method's composition shown at the cursor.
    QString composingText() const { return render_.composingText(); }

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    // A left click that was no double click nor drag, at the widget's point.
    void tapUp(const QPointF& position, vk::terminal::CellOffset cell);
    // A right or middle click the program did not take as a mouse report,
    // at the global point (for a context menu).
    void secondaryTapUp(const QPointF& globalPosition, vk::terminal::CellOffset cell);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void scheduleFrame();
    void onSelectionChanged();
    void onTerminalChanged();
    // Clears the selection once the text it marked changed.
    void checkSelectionText();
    void frame();
    void layoutBox();
    void syncScrollBar();
    void styleScrollBar();
    void notifyEditableRect();
    QPointF toBox(QPointF widgetPosition) const;
    KeyEventResult handleKeyEvent(KeyPhase phase, const QKeyEvent& event);
    void onInsert(const QString& text);
    void onComposing(const std::optional<QString>& text);
    void onTapDown();
    bool forward(TerminalMouseButton button, TerminalMouseButtonState state, QPointF boxPosition);
    void sendScrollStep(bool up);
    void afterInput();

    std::shared_ptr<Terminal> terminal_;
    std::uint64_t terminalListener_ = 0;
    TerminalController* controller_ = nullptr;
    TerminalController* ownController_ = nullptr;
    QMetaObject::Connection controllerConnection_;
    QMetaObject::Connection controllerGone_;
    // The text the selection marked when it was made; none without one.
    std::optional<QString> selectionText_;
    // Output came since the selection's text was last compared, and when
    // that was.
    bool selectionTextStale_ = false;
    QElapsedTimer sinceSelectionCheck_;
    mutable RenderTerminal render_;
    CustomTextEdit textEdit_;
    TerminalGestureDetector tapDetector_;
    TerminalScrollGestureHandler altScroll_;
    bool showingAltBuffer_ = false;
    QScrollBar* scrollBar_ = nullptr;
    int padding_ = 0;
    bool readOnly_ = false;
    bool sized_ = false;

    QTimer frameTimer_;
    int frameIntervalMs_ = kFrameIntervalMs;
    // A frame asked for a paint that has not run yet.
    bool paintAsked_ = false;
    QElapsedTimer sinceFrame_;
    QRectF lastCaret_;

    // The press in progress of each button, in box coordinates.
    struct Press {
        bool down = false;
        bool reported = false;
        QPointF position;
    };
    Press left_;
    Press secondary_;
    Qt::MouseButton secondaryButton_ = Qt::NoButton;
    bool dragging_ = false;
    QPointF lastPointer_;
};

}  // namespace vk::terminal::view
