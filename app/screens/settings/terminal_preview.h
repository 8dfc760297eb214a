#pragma once

#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

namespace vk::screens {

// A sample of the terminal as the settings would show it: a prompt with a
// command, a listing in the preset's colours, a sentence in cyan and in
// magenta, and a prompt with the cursor, on the preset's background with
// rounded corners. Follows every change at once.
class TerminalPreview : public QWidget {
public:
    // One piece of a line in one colour.
    struct Run {
        QString text;
        QRgb color;
    };

    explicit TerminalPreview(QWidget* parent = nullptr);

    // themeId: through terminalThemeById (an unknown id shows the first
    // preset); fontFamily empty: the default monospace family.
    void setLook(const QString& themeId, double fontSize, double lineHeight, const QString& fontFamily);
    // The sample sentence follows the catalogue's language.
    void retranslate();

    QColor background() const;
    QColor cursorColor() const;
    const QFont& textFont() const { return font_; }
    double lineHeight() const { return lineHeight_; }
    // The cursor block: 0.55 of the font size wide, 1.05 high.
    QSizeF cursorSize() const;
    QList<QList<Run>> lines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int linePixels() const;
    int contentHeight() const;

    QString themeId_;
    double fontSize_ = 13;
    double lineHeight_ = 1.2;
    QFont font_;
};

}  // namespace vk::screens
