#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "net/records.h"
#include "widgets/glyphs.h"

namespace vk::l10n {
class AppLocalizations;
}

namespace vk::widgets {

// How a session's activity shows: working, idle and exited each in their
// status colour, with a glyph and a label.
struct ActivityStyle {
    QColor color;
    Glyph glyph;
    QString label;
};

// From the process-wide catalogue and the widgets' theme.
ActivityStyle activityStyle(net::AgentActivity activity);
ActivityStyle activityStyle(net::AgentActivity activity, const l10n::AppLocalizations& l10n);

// A small pill with the activity's label in its colour, on the same colour
// at 16 % opacity.
class ActivityBadge : public QWidget {
public:
    explicit ActivityBadge(net::AgentActivity activity, QWidget* parent = nullptr);

    void setActivity(net::AgentActivity activity);
    net::AgentActivity activity() const { return activity_; }
    QString label() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    net::AgentActivity activity_;
};

// The activity's glyph in its colour.
class ActivityIcon : public QWidget {
public:
    ActivityIcon(net::AgentActivity activity, int size, QWidget* parent = nullptr);

    void setActivity(net::AgentActivity activity);
    net::AgentActivity activity() const { return activity_; }

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    net::AgentActivity activity_;
    int size_;
};

}  // namespace vk::widgets
