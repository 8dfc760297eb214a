#pragma once

#include <functional>
#include <optional>

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include "net/conn_state.h"

namespace vk::config {
struct AppConfig;
}

namespace vk::panes {

// What the screens do with a terminal pane of either kind.
class TerminalPaneBase : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    // An inactive pane does not start its session; becoming active starts it
    // (once its size is known) and takes the keyboard focus.
    virtual void setActive(bool active) = 0;
    // The header's label is drawn stronger while the pane has its tab's focus.
    virtual void setPaneFocused(bool focused) = 0;
    // The newest settings: the terminal's colours, font and line height
    // follow at once; the session stays as it is.
    virtual void applySettings(const config::AppConfig& settings) = 0;
    // The header's label and close button, for a pane that joins or leaves
    // a split or whose name became known: the pane and its session stay.
    virtual void setPaneHeader(const QString& label, std::function<void()> onClose) = 0;
    virtual net::ConnState connectionState() const = 0;
    // The session of the last attach the server confirmed.
    virtual const std::optional<QString>& sessionId() const = 0;
    // The error or notice in the header; empty when there is none.
    virtual const QString& statusText() const = 0;

signals:
    // Every attach the server confirms, after creating the session or
    // attaching to it by its id.
    void sessionChanged(const QString& sessionId);
};

}  // namespace vk::panes
