#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include "config/app_config.h"
#include "net/conn_state.h"

// The terminal pane as the home window uses it: what it gives a pane, what
// it asks of one, and the function that makes one.
namespace vk::screens {

struct PaneSpec {
    config::AppConfig settings;
    QStringList cmd;  // empty: the server's shell
    QString name;
    QString cwd;
    std::optional<QString> sessionId;  // none: a new session is created
    std::optional<QString> accountId;
    bool isActive = true;
    QString paneLabel;
    bool paneFocused = false;
    std::function<void()> onClosePane;
    std::function<void(const QString&)> onOpenFile;
    std::function<void(const QString&)> onSessionChanged;
};

class PaneView : public QWidget {
public:
    using QWidget::QWidget;
    virtual void setActive(bool active) = 0;
    virtual void setPaneFocused(bool focused) = 0;
    virtual net::ConnState connectionState() const = 0;
};

using PaneFactory = std::function<std::unique_ptr<PaneView>(PaneSpec spec, QWidget* parent)>;

std::unique_ptr<PaneView> buildPane(PaneSpec spec, QWidget* parent);

}  // namespace vk::screens
