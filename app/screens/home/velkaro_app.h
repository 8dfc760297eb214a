#pragma once

#include <memory>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "config/app_config.h"
#include "screens/home/home_page.h"

class QStackedLayout;

namespace vk::net {
class ServerConnection;
}

namespace vk::screens {

class HomePage;
class SettingsPage;

// The client's root view. It loads the settings record, shows a progress
// indicator until it has it, then the home window when an address and a
// token are set, else the settings screen in first-run mode. It owns the
// current record: every screen hands a changed record back through one
// callback, and the root applies its colours and language to the whole
// application at once and chooses the screen again (the home window, when
// it stays, keeps its tabs and takes the new record). It owns the one
// connection to the server the record names: a new address or token makes a
// new one, which the old one hands over to every screen holding it.
class VelkaroApp : public QWidget {
public:
    struct Options {
        config::ConfigStores stores;  // must outlive the root
        PaneFactory paneFactory = &panes::buildTerminalPane;
    };

    explicit VelkaroApp(Options options, QWidget* parent = nullptr);
    ~VelkaroApp() override;

    const config::AppConfig& config() const { return config_; }
    bool loaded() const { return loaded_; }
    // The screen shown: the progress page, the home window or the first-run
    // settings screen.
    QWidget* screen() const;
    HomePage* home() const;
    SettingsPage* firstRun() const;
    // The connection to the record's server (none before the first record
    // with an address and a token).
    net::ServerConnection* connection() const { return connection_; }

    // What every screen calls with a changed record.
    void onConfigChanged(const config::AppConfig& config);

private:
    void apply();
    void chooseScreen();

    Options options_;
    config::AppConfig config_;
    bool loaded_ = false;
    // Whether the platform's own colours are dark, for the "system" theme
    // mode (read before the first theme replaces them).
    bool platformDark_;
    QStackedLayout* stack_;
    QWidget* progress_;
    net::ServerConnection* connection_ = nullptr;  // a child
    QPointer<HomePage> home_;
    QPointer<SettingsPage> firstRun_;
};

}  // namespace vk::screens
