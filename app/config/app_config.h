#pragma once

#include <functional>
#include <optional>

#include <QtCore/QString>

#include "config/app_profile.h"

class QSettings;

namespace vk::config {

class TokenStore;

enum class AppThemeMode { System, Light, Dark };
enum class UiDensity { Comfortable, Compact };
enum class AppLocale { System, Ja, En };
enum class TerminalBackend { Xterm, Grid };

// Stored names of the values ("system", "light", ...), and the exact,
// case-sensitive reading back; an unknown name takes the documented fall-back.
QString toString(AppThemeMode value);
QString toString(UiDensity value);
QString toString(AppLocale value);
QString toString(TerminalBackend value);
AppThemeMode parseAppThemeMode(const QString& name);    // unknown: Dark
UiDensity parseUiDensity(const QString& name);          // unknown: Comfortable
AppLocale parseAppLocale(const QString& name);          // unknown: System
TerminalBackend parseTerminalBackend(const QString& name);  // only "grid" gives Grid

// Where the settings live: the preferences store for every field but the
// token, the token store for the token, and the profile that prefixes the keys.
// Both stores must outlive every load and save started with them.
struct ConfigStores {
    QSettings& preferences;
    TokenStore& tokens;
    AppProfile profile;
};

// The client's settings: a value, read once at start and written back whole
// when the settings screen changes something.
struct AppConfig {
    QString serverUrl;
    QString token;
    double fontSize = 13.0;
    QString fontFamily;  // empty: the pane's default monospace family
    double lineHeight = 1.2;
    QString terminalThemeId = QStringLiteral("default");
    QString appThemeId = QStringLiteral("kuro");
    AppThemeMode appThemeMode = AppThemeMode::Dark;
    UiDensity uiDensity = UiDensity::Comfortable;
    AppLocale locale = AppLocale::System;
    TerminalBackend terminalBackend = TerminalBackend::Xterm;
    // Starting every agent with its approvals and sandbox disabled is for the
    // user to choose, so it is off until they do.
    bool yoloAgents = false;
    bool notifyOnIdle = true;
    bool notifyOnExit = true;

    bool isConfigured() const { return !serverUrl.isEmpty() && !token.isEmpty(); }
    QString httpBase() const;
    QString wsUrl() const;
    // Neither https nor loopback: the settings screen warns that the token
    // travels in clear.
    bool sendsTokenInClear() const;

    // Reads the settings; calls done on the event loop (possibly before load
    // returns). A value that cannot be read as its field's type takes the
    // field's default. A token still held in the preferences under the
    // profile's own key is moved into the token store.
    static void load(const ConfigStores& stores, std::function<void(AppConfig)> done);
    // Writes every field under the profile's keys, the token into the token
    // store; done gets nullopt once all is written, else the error (which never
    // holds the token).
    void save(const ConfigStores& stores, std::function<void(std::optional<QString> error)> done) const;

    friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

}  // namespace vk::config
