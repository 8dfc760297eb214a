#pragma once

#include <memory>

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include "config/app_config.h"
#include "screens/home/home_page.h"

class QStackedLayout;

namespace vk::config {
class Settings;
}

namespace vk::net {
class ServerConnection;
}

namespace vk::screens {

class HomePage;
class SettingsPage;

// The client's root view. It holds the settings (config::Settings) for the
// process and loads them, shows a progress indicator until they are in, then
// the home window when an address and a token are set, else the settings
// screen in first-run mode. Every record the settings apply, from whichever
// settings screen, the root hears as one of their listeners: it applies the
// colours and language to the whole application at once and chooses the
// screen again (the home window, when it stays, keeps its tabs and takes the
// new record itself). It owns the one connection to the server the record
// names: a new address or token makes a new one, which the old one hands over
// to every screen holding it.
class VelkaroApp : public QWidget {
public:
    struct Options {
        config::ConfigStores stores;  // must outlive the root
        PaneFactory paneFactory = &panes::buildTerminalPane;
    };

    explicit VelkaroApp(Options options, QWidget* parent = nullptr);
    ~VelkaroApp() override;

    config::Settings& settings() const { return *settings_; }
    const config::AppConfig& config() const;
    bool loaded() const;
    // The screen shown: the progress page, the home window or the first-run
    // settings screen.
    QWidget* screen() const;
    HomePage* home() const;
    SettingsPage* firstRun() const;
    // The connection to the record's server (none before the first record
    // with an address and a token).
    net::ServerConnection* connection() const { return connection_; }

private:
    void apply();
    void chooseScreen();

    Options options_;
    config::Settings* settings_;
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
