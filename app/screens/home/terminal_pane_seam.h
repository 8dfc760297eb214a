#pragma once

#include <functional>
#include <memory>

#include <QtWidgets/QWidget>

#include "net/conn_state.h"
#include "panes/pane_config.h"

// The terminal pane as the home window uses it: what it gives a pane, what
// it asks of one, and the function that makes one.
namespace vk::screens {

class PaneView : public QWidget {
public:
    using QWidget::QWidget;
    virtual void setActive(bool active) = 0;
    virtual void setPaneFocused(bool focused) = 0;
    // The newest settings record: the terminal's look follows at once.
    virtual void applySettings(const config::AppConfig& settings) = 0;
    // The header's label (empty: none) and close button (none: no button).
    virtual void setPaneHeader(const QString& label, std::function<void()> onClose) = 0;
    virtual net::ConnState connectionState() const = 0;
};

using PaneFactory = std::function<std::unique_ptr<PaneView>(panes::PaneConfig paneConfig, QWidget* parent)>;

std::unique_ptr<PaneView> buildPane(panes::PaneConfig paneConfig, QWidget* parent);

}  // namespace vk::screens
