/*
 * Paints a fixed six-line terminal sample from one look: preset id, font size, line height and
 * family. setLook() keeps the look and asks for new geometry and a repaint; lines() builds the
 * coloured runs afresh when called, so preset and language are looked up at that moment. The size
 * hints and paintEvent() both rest on linePixels(), which keeps the height asked for and the
 * height drawn the same.
 */
#include "screens/settings/terminal_preview.h"

#include <cmath>

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include "l10n/app_localizations.h"
#include "theme/fonts.h"
#include "theme/terminal_themes.h"

namespace vk::screens {
namespace {

constexpr int kPadding = 14;
constexpr int kGroupGap = 8;
constexpr qreal kRadius = 6;

const QString kPrompt = QStringLiteral("dev@workstation ~ % ");

// Lines 1, 2-3, 4-5 and 6 form the groups with a gap between them.
bool startsGroup(int line) { return line == 1 || line == 3 || line == 5; }

}  // namespace

TerminalPreview::TerminalPreview(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Builds font_ from the member defaults 13 and 1.2, so the widget can be measured and painted
    // before an owner calls setLook().
    setLook(QString(), fontSize_, lineHeight_, QString());
}

void TerminalPreview::setLook(const QString& themeId, double fontSize, double lineHeight, const QString& fontFamily) {
    themeId_ = themeId;
    fontSize_ = fontSize;
    lineHeight_ = lineHeight;
    // The font the panes draw with, so that the preview shows them.
    font_ = theme::terminalFont(fontFamily.isEmpty() ? theme::defaultTerminalFamily() : fontFamily, fontSize,
                                theme::terminalFallbackFamilies());
    // The vertical policy is Fixed, so the layout must hear that the size hint changed with the
    // font or line height.
    updateGeometry();
    update();
}

// A repaint is enough: lines() picks the sentence again, and the height does not depend on it.
void TerminalPreview::retranslate() { update(); }

QColor TerminalPreview::background() const {
    return QColor::fromRgba(theme::terminalThemeById(themeId_).colors.background);
}

QColor TerminalPreview::cursorColor() const {
    return QColor::fromRgba(theme::terminalThemeById(themeId_).colors.cursor);
}

QSizeF TerminalPreview::cursorSize() const { return {0.55 * fontSize_, 1.05 * fontSize_}; }

QList<QList<TerminalPreview::Run>> TerminalPreview::lines() const {
    const theme::TerminalTheme& c = theme::terminalThemeById(themeId_).colors;
    const QString sentence = l10n::appL10n().pick("日本語の表示サンプル", "The quick brown fox 0123");
    return {
        {{kPrompt, c.foreground}, {QStringLiteral("ls -la"), c.foreground}},
        {{QStringLiteral("drwxr-xr-x  "), c.foreground},
         {QStringLiteral("src"), c.blue},
         {QStringLiteral("   "), c.foreground},
         {QStringLiteral("README.md"), c.green}},
        {{QStringLiteral("-rw-r--r--  "), c.foreground},
         {QStringLiteral("error.log"), c.red},
         {QStringLiteral("   "), c.foreground},
         {QStringLiteral("build.sh"), c.yellow}},
        {{sentence, c.cyan}},
        {{sentence, c.magenta}},
        {{kPrompt, c.green}},
    };
}

int TerminalPreview::linePixels() const {
    // Rounded up to whole pixels and never below the font's own height: 13 * 1.2 = 15.6 gives 16
    // unless the font is taller.
    return static_cast<int>(std::ceil(std::max(fontSize_ * lineHeight_, QFontMetricsF(font_).height())));
}

// Has to agree with paintEvent(): six entries in lines() and three gaps from startsGroup(). With
// 16-pixel lines that is 96 + 24 = 120, or 148 with the padding.
int TerminalPreview::contentHeight() const { return 6 * linePixels() + 3 * kGroupGap; }

QSize TerminalPreview::sizeHint() const { return {480, contentHeight() + 2 * kPadding}; }

QSize TerminalPreview::minimumSizeHint() const { return {120, contentHeight() + 2 * kPadding}; }

void TerminalPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(box, background());
    painter.setClipPath(box);
    painter.setFont(font_);

    const QFontMetricsF metrics(font_);
    const int step = linePixels();
    // The text sits in the middle of its line box, as the terminal draws it.
    const qreal baselineOffset = (step - metrics.height()) / 2 + metrics.ascent();
    qreal top = kPadding;
    const QList<QList<Run>> all = lines();
    for (int i = 0; i < all.size(); ++i) {
        // i counts from 0, so the gaps fall before the second, fourth and sixth lines.
        if (startsGroup(i)) top += kGroupGap;
        qreal x = kPadding;
        for (const Run& run : all[i]) {
            painter.setPen(QColor::fromRgba(run.color));
            painter.drawText(QPointF(x, top + baselineOffset), run.text);
            x += metrics.horizontalAdvance(run.text);
        }
        // x now stands at the end of the last prompt, which is where the cursor block goes,
        // centred in the line box.
        if (i == all.size() - 1) {
            const QSizeF cursor = cursorSize();
            painter.fillRect(QRectF(QPointF(x, top + (step - cursor.height()) / 2), cursor), cursorColor());
        }
        top += step;
    }
}

}  // namespace vk::screens
