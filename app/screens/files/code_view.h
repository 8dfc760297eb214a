#pragma once

#include <QtWidgets/QTextEdit>

namespace vk::screens {

// A file's text as numbered lines without colouring: a gutter of line
// numbers that stays put while the lines scroll sideways, both scrolling
// up and down together, every row 18 pixels high. The text can be selected
// and copied across lines.
class CodeView : public QTextEdit {
public:
    static constexpr int kRowHeight = 18;

    explicit CodeView(QWidget* parent = nullptr);

    // The content split at "\n"; a last empty part (after a final line
    // break, or of empty content) is no line.
    void setContent(const QString& content);
    int lineCount() const { return lineCount_; }
    QWidget* gutter() const { return gutter_; }
    // The baseline of a line (0-based) in viewport coordinates, as the gutter
    // draws its number.
    int lineBaseline(int line) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    class Gutter;
    void paintGutter(QPaintEvent* event);
    int gutterWidth() const;
    void placeGutter();

    QWidget* gutter_;
    int lineCount_ = 0;
};

}  // namespace vk::screens
