/*
 * Shows text as read-only, unwrapped lines with a column of line numbers painted by a child widget
 * beside the viewport. setContent() counts the lines, fills the document and then places the
 * gutter, whose width follows the number of digits in that count. A resize places the gutter again
 * and a vertical scroll repaints it. Each repaint asks the document layout for the baselines of
 * the visible lines, so a number sits on the line it belongs to.
 */
#include "screens/files/code_view.h"

#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>

#include "widgets/markdown_view.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

constexpr int kLinePixelSize = 13;
constexpr int kNumberPixelSize = 11;
constexpr int kGutterPadding = 8;
constexpr int kTabSpaces = 4;

QFont codeFont(int pixelSize) {
    QFont font;
    font.setFamilies(widgets::codeFontFamilies());
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

// A child of the view and not of its viewport, so it lies in the margin that setViewportMargins()
// frees and sideways scrolling does not carry it along.
class CodeView::Gutter : public QWidget {
public:
    explicit Gutter(CodeView* view) : QWidget(view), view_(view) {}

protected:
    void paintEvent(QPaintEvent* event) override { view_->paintGutter(event); }

private:
    CodeView* view_;
};

CodeView::CodeView(QWidget* parent) : QTextEdit(parent), gutter_(new Gutter(this)) {
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setFont(codeFont(kLinePixelSize));
    setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')) * kTabSpaces);
    // Set before the margin below, because gutterWidth() measures its digits in this font.
    gutter_->setFont(codeFont(kNumberPixelSize));
    setViewportMargins(gutterWidth(), 0, 0, 0);
}

void CodeView::setContent(const QString& content) {
    QString text = content;
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    // "a\nb\n" is cut to "a\nb", which has one break and so 2 lines. The emptiness test looks at
    // content and not at text: a lone "\n" is cut to nothing but still counts as 1 line.
    lineCount_ = content.isEmpty() ? 0 : static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    setPlainText(text);
    // One fixed row per line, so numbers and lines stay aligned whatever the
    // fonts that draw them.
    QTextBlockFormat rows;
    rows.setLineHeight(kRowHeight, QTextBlockFormat::FixedHeight);
    rows.setTopMargin(0);
    rows.setBottomMargin(0);
    // The row format belongs to the blocks, which setPlainText() has just made anew, so it is
    // merged over the whole document once the text is in.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(rows);
    moveCursor(QTextCursor::Start);
    placeGutter();
    gutter_->update();
}

void CodeView::placeGutter() {
    setViewportMargins(gutterWidth(), 0, 0, 0);
    const QRect area = contentsRect();
    gutter_->setGeometry(area.left(), area.top(), gutterWidth(), area.height());
}

int CodeView::gutterWidth() const {
    // With 120 lines there are 3 digits, so the width is 2 * 8 plus three times the advance of
    // "9"; qMax leaves room for one digit when there are no lines.
    const int digits = static_cast<int>(QString::number(qMax(1, lineCount_)).size());
    return 2 * kGutterPadding + gutter_->fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

int CodeView::lineBaseline(int line) const {
    const QTextBlock block = document()->findBlockByNumber(line);
    if (!block.isValid() || !block.layout() || block.layout()->lineCount() == 0) return -1;
    const QRectF box = document()->documentLayout()->blockBoundingRect(block);
    const QTextLine first = block.layout()->lineAt(0);
    // The layout's box is in document coordinates; taking off the scroll value gives viewport
    // coordinates. The gutter starts at the same top edge, so paintGutter() uses the result
    // unchanged.
    return qRound(box.top() + first.y() + first.ascent()) - verticalScrollBar()->value();
}

void CodeView::paintGutter(QPaintEvent*) {
    const theme::ColorScheme& s = widgets::uiTheme().scheme;
    QPainter painter(gutter_);
    painter.fillRect(gutter_->rect(), QColor::fromRgba(s.surfaceContainerLow));
    if (lineCount_ == 0) return;
    painter.setPen(QColor::fromRgba(s.outline));
    const QFontMetrics metrics(gutter_->font());
    const int right = gutter_->width() - kGutterPadding;
    // Starts at the block under the viewport's top left corner, so lines scrolled off above cost
    // nothing.
    QTextBlock block = cursorForPosition(QPoint(0, 0)).block();
    for (; block.isValid() && block.blockNumber() < lineCount_; block = block.next()) {
        const int baseline = lineBaseline(block.blockNumber());
        if (baseline - metrics.ascent() > gutter_->height()) break;
        const QString number = QString::number(block.blockNumber() + 1);
        painter.drawText(right - metrics.horizontalAdvance(number), baseline, number);
    }
}

void CodeView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    placeGutter();
}

void CodeView::scrollContentsBy(int dx, int dy) {
    QTextEdit::scrollContentsBy(dx, dy);
    if (dy != 0) gutter_->update();
}

void CodeView::keyPressEvent(QKeyEvent* event) {
    if (!widgets::handleReadingShortcut(*this, *event)) QTextEdit::keyPressEvent(event);
}

}  // namespace vk::screens
