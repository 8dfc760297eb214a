#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QEvent>
#include <QtCore/QPointF>
#include <QtCore/QSize>
#include <QtGui/QImage>
#include <QtGui/QRegion>

#include "terminal/core/terminal.h"
#include "terminal/view/terminal_style.h"
#include "terminal/view/terminal_view.h"

namespace vk::terminal::view::testing {

// DejaVu Sans Mono at 13 px with line height 1.2: cells of about 7.8 x 16.
TerminalStyle testStyle();

// Keeps what a terminal sends to the program.
struct OutputHost : TerminalHost {
    void toProgram(std::string_view text) override { output.append(text); }
    std::string output;
};

// A shown, focused view of a fresh terminal whose output to the program is
// recorded.
struct ViewHarness final : OutputHost {
    explicit ViewHarness(QSize size = QSize(400, 200), int maxLines = 1000, int padding = 8);
    ~ViewHarness();

    void write(std::string_view text) { terminal->write(text); }
    // Takes the recorded host output and starts a new record.
    std::string takeOutput();
    // The centre of a cell of the screen in widget coordinates.
    QPointF cellCenter(int column, int screenRow) const;
    QImage grab();

    std::shared_ptr<Terminal> terminal;
    TerminalView view;
};

// Records the region of every paint event of a widget, but for those of
// pictures taken with grab(), which paint it too.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget& widget) : widget_(widget) { widget.installEventFilter(this); }
    std::vector<QRegion> regions;
    // All of them together.
    QRegion painted() const;
    QImage grab();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QWidget& widget_;
    bool grabbing_ = false;
};

// A mouse event with an explicit timestamp (QTest's own add gaps that
// keep two clicks from ever being a double click).
void sendMouse(QWidget& widget, QEvent::Type type, Qt::MouseButton button, QPointF position,
               std::uint64_t timestampMs);

// How many pixels of the image within `rect` have exactly this colour.
int countColor(const QImage& image, const QRect& rect, QRgb color);

}  // namespace vk::terminal::view::testing
