/*
 * Draws an agent's logo in a single colour, from the agent's name to an SVG resource to a tinted
 * pixmap. An agent without a logo gets the terminal glyph, so there is a picture for each name.
 */
#include "widgets/agent_icon.h"

#include <QtCore/QFile>
#include <QtGui/QPainter>

#include "platform/agent_choices.h"
#include "widgets/glyphs.h"

namespace vk::widgets {

QString agentLogoName(const QString& agent) {
    const platform::AgentChoice* choice = platform::agentOfProgram(agent);
    return choice ? choice->logo : QString();
}

QPixmap agentIconPixmap(const QString& agent, int size, const QColor& color, qreal devicePixelRatio) {
    const QString name = agentLogoName(agent);
    if (!name.isEmpty()) {
        QFile file(QStringLiteral(":/assets/agents/%1.svg").arg(name));
        // When the resource cannot be opened, control drops through to the terminal glyph below.
        if (file.open(QIODevice::ReadOnly)) return tintedSvg(file.readAll(), size, color, devicePixelRatio);
    }
    return glyphPixmap(Glyph::Terminal, size, color, devicePixelRatio);
}

AgentIcon::AgentIcon(const QString& agent, int size, QWidget* parent) : QWidget(parent), agent_(agent), size_(size) {
    setFixedSize(size, size);
}

void AgentIcon::setAgent(const QString& agent) {
    agent_ = agent;
    update();
}

void AgentIcon::setColor(const std::optional<QColor>& color) {
    color_ = color;
    update();
}

// Without a set colour the palette is read at each call, so the icon follows a change of the text
// colour around it.
QColor AgentIcon::color() const { return color_.value_or(palette().color(foregroundRole())); }

void AgentIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, agentIconPixmap(agent_, size_, color(), devicePixelRatioF()));
}

}  // namespace vk::widgets
