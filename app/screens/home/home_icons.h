#pragma once

#include <QtGui/QColor>
#include <QtGui/QIcon>

class QToolButton;

// The home window's own icons, drawn where the stock glyphs have none.
namespace vk::screens {

enum class HomeIcon {
    Back,
    Forward,
    LeftPanel,      // a window with its left part filled
    RightPanel,     // a window with its right part filled
    SplitSideBySide,
    SplitStacked,
    Settings,
    Board,
    AddProject,
};

QPixmap homeIconPixmap(HomeIcon icon, int size, const QColor& color, qreal devicePixelRatio);

// An icon button of the home window's bars: the icon in the secondary text
// colour (dimmed while dim is set, or while the button is disabled), the
// tooltip also its accessible name.
QToolButton* homeButton(HomeIcon icon, const char* objectName, QWidget* parent = nullptr);
void setHomeButton(QToolButton* button, HomeIcon icon, const QString& toolTip, bool dim = false);

}  // namespace vk::screens
