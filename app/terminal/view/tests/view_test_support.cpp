/*
 * Puts a live terminal view in front of a test and observes it. The harness joins terminal, view
 * and output host, then blocks until the window is exposed and focused, so input sent afterwards
 * reaches a ready widget. Positions from cellCenter() can go straight to sendMouse(), and grabbed
 * images to countColor().
 */
#include "view_test_support.h"

#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QPaintEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace vk::terminal::view::testing {

TerminalStyle testStyle() { return TerminalStyle{13, 1.2, QStringLiteral("DejaVu Sans Mono"), {}}; }

ViewHarness::ViewHarness(QSize size, int maxLines, int padding) : terminal(std::make_shared<Terminal>(maxLines)) {
    terminal->setHost(this);
    view.setTerminalStyle(testStyle());
    view.setPadding(padding);
    view.setTerminal(terminal);
    view.resize(size);
    view.show();
    view.activateWindow();
    view.setFocus();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.hasFocus(); }, 5000));
}

ViewHarness::~ViewHarness() {
    // The terminal is shared and may outlive the harness, so its pointer back to this host must be
    // cleared.
    view.setTerminal(nullptr);
    terminal->setHost(nullptr);
}

std::string ViewHarness::takeOutput() {
    std::string out;
    out.swap(output);
    return out;
}

QPointF ViewHarness::cellCenter(int column, int screenRow) const {
    const QSizeF cell = view.cellSize();
    const Buffer& buffer = terminal->buffer();
    // Rows count from the top of the scrollback: with 100 lines there, row 2, cells 16 high and an
    // offset of 1600, this is 102.5 * 16 - 1600 = 40, before padding.
    const double y = (buffer.scrollBack() + screenRow + 0.5) * cell.height() - view.scrollOffset();
    return QPointF(view.padding() + (column + 0.5) * cell.width(), view.padding() + y);
}

QImage ViewHarness::grab() { return view.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

QRegion PaintRecorder::painted() const {
    QRegion all;
    for (const QRegion& r : regions) all += r;
    return all;
}

QImage PaintRecorder::grab() {
    grabbing_ = true;
    QImage image = widget_.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    grabbing_ = false;
    return image;
}

bool PaintRecorder::eventFilter(QObject* object, QEvent* event) {
    // The event is noted, not consumed, so the widget still paints.
    if (event->type() == QEvent::Paint && !grabbing_) regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return QObject::eventFilter(object, event);
}

void sendMouse(QWidget& widget, QEvent::Type type, Qt::MouseButton button, QPointF position,
               std::uint64_t timestampMs) {
    // A release leaves no button down; a move reports the held button here and none as its cause.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, position, widget.mapToGlobal(position), type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
    event.setTimestamp(timestampMs);
    QApplication::sendEvent(&widget, &event);
}

int countColor(const QImage& image, const QRect& rect, QRgb color) {
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    // QRect's right and bottom are inclusive; an empty intersection ends before it starts, giving
    // 0.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixel(x, y) == color) ++n;
    return n;
}

}  // namespace vk::terminal::view::testing
