#pragma once

#include <optional>

#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

namespace vk::widgets {

// The logo of an agent program or provider: "claude", "codex" and "gemini"
// have one (the app's assets ":/assets/agents/<name>.svg"), every other
// agent, and none, the terminal glyph; drawn size x size in one colour.
QPixmap agentIconPixmap(const QString& agent, int size, const QColor& color, qreal devicePixelRatio = 1.0);

// The asset name of an agent's logo ("claudecode" for "claude"), or empty.
QString agentLogoName(const QString& agent);

// The agent's logo as a widget, in the colour of the text around it unless a
// colour is set.
class AgentIcon : public QWidget {
public:
    AgentIcon(const QString& agent, int size, QWidget* parent = nullptr);

    void setAgent(const QString& agent);
    const QString& agent() const { return agent_; }
    void setColor(const std::optional<QColor>& color);
    QColor color() const;

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString agent_;
    int size_;
    std::optional<QColor> color_;
};

}  // namespace vk::widgets
