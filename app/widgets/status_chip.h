#pragma once

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include "net/conn_state.h"

namespace vk::l10n {
class AppLocalizations;
}

namespace vk::widgets {

// How a pane's connection state shows (the grid pane's header uses it too).
struct ConnStyle {
    QColor color;
    QString label;
};

ConnStyle connStyle(net::ConnState state);
ConnStyle connStyle(net::ConnState state, const l10n::AppLocalizations& l10n);

// A dot of 9 pixels in the state's colour, 5 pixels of space, and the
// state's label at size 11.
class StatusChip : public QWidget {
public:
    explicit StatusChip(net::ConnState state, QWidget* parent = nullptr);

    void setState(net::ConnState state);
    net::ConnState state() const { return state_; }
    QString label() const { return connStyle(state_).label; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    net::ConnState state_;
};

}  // namespace vk::widgets
