/*
 * Reads the client's settings from a preferences store and a token store, and writes them back.
 * load() fills every field but the token at once, then searches for the token through callbacks
 * and hands over the finished value. save() waits for the token store to confirm the token before
 * it writes most of the preferences. Keys carry the profile's prefix, and a new profile borrows
 * only the server URL and the token from the plain keys.
 */
#include "config/app_config.h"

#include <array>
#include <cmath>
#include <memory>

#include <QtCore/QDebug>
#include <QtCore/QSettings>
#include <QtCore/QVariant>

#include "base/log_categories.h"
#include "config/server_address.h"
#include "config/token_store.h"

namespace vk::config {
namespace {

// These names are stored on the user's disk: after a rename the saved value is no longer found and
// the field falls back to its default.
const QString kServerUrl = QStringLiteral("server_url");
const QString kToken = QStringLiteral("token");
const QString kFontSize = QStringLiteral("font_size");
const QString kFontFamily = QStringLiteral("font_family");
const QString kLineHeight = QStringLiteral("line_height");
const QString kTerminalThemeId = QStringLiteral("terminal_theme_id");
const QString kAppThemeId = QStringLiteral("app_theme_id");
const QString kAppThemeMode = QStringLiteral("app_theme_mode");
const QString kUiDensity = QStringLiteral("ui_density");
const QString kLocale = QStringLiteral("locale");
const QString kTerminalBackend = QStringLiteral("terminal_backend");
const QString kYoloAgents = QStringLiteral("yolo_agents");
const QString kNotifyOnIdle = QStringLiteral("notify_on_idle");
const QString kNotifyOnExit = QStringLiteral("notify_on_exit");

template <typename E, std::size_t N>
E parseName(const std::array<const char*, N>& names, const QString& name, E fallback) {
    // The position in the table becomes the enum value: "light" is at index 1 and gives
    // AppThemeMode::Light. The comparison is case-sensitive, so "Light" takes the fall-back.
    for (std::size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i])) return static_cast<E>(i);
    return fallback;
}

// Each table must list its names in the order of the enumerators, because parseName casts an index
// to the enum and toString indexes with the enum.
constexpr std::array<const char*, 3> kThemeModeNames{"system", "light", "dark"};
constexpr std::array<const char*, 2> kDensityNames{"comfortable", "compact"};
constexpr std::array<const char*, 3> kLocaleNames{"system", "ja", "en"};
constexpr std::array<const char*, 2> kBackendNames{"xterm", "grid"};

// Typed reads that tolerate a damaged store: a value of another type than the
// field's (the INI file is text and can be edited by hand) counts as no value.
// A present value is told apart from an absent one for the fall-back rules.
// Names the key, never the value: the value may be a token.
void warnUnreadable(const QString& key) {
    qCWarning(base::lcConfig).noquote() << "[velkaro] setting" << key << "cannot be read; its default is used";
}

// Three states: absent (false, no text), present but unreadable (true, no text) and readable
// (true, text). The server URL's fall-back depends on the first two being distinct.
struct Stored {
    bool present = false;
    std::optional<QString> text;
};

Stored storedText(const QSettings& s, const QString& key) {
    if (!s.contains(key)) return {};
    QVariant v = s.value(key);
    // In an INI file an unquoted comma makes QSettings return a string list, so a hand-edited "a,
    // b" ends here.
    if (v.typeId() != QMetaType::QString) {
        warnUnreadable(key);
        return {true, std::nullopt};
    }
    return {true, v.toString()};
}

std::optional<double> storedPositiveNumber(const QSettings& s, const QString& key) {
    if (!s.contains(key)) return std::nullopt;
    QVariant v = s.value(key);
    bool ok = false;
    double d = 0;
    // A number read from an INI file arrives as a string, while one set earlier in this process
    // keeps its numeric type, so both forms are accepted. Other types leave ok false and are
    // reported below.
    switch (v.typeId()) {
    case QMetaType::QString: d = v.toString().trimmed().toDouble(&ok); break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: d = v.toDouble(&ok); break;
    default: break;
    }
    // A size of zero, below zero, infinite or not a number cannot be drawn.
    if (!ok || !std::isfinite(d) || d <= 0) {
        warnUnreadable(key);
        return std::nullopt;
    }
    return d;
}

std::optional<bool> storedBool(const QSettings& s, const QString& key) {
    if (!s.contains(key)) return std::nullopt;
    QVariant v = s.value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        QString t = v.toString();
        // Only these two exact spellings count; "1" or "True" is reported and gives no value.
        if (t == QLatin1String("true")) return true;
        if (t == QLatin1String("false")) return false;
    }
    warnUnreadable(key);
    return std::nullopt;
}

std::optional<QString> preferenceToken(const QSettings& s, const QString& key) {
    return storedText(s, key).text;
}

// The token's search: the store's entry of the profile's key, the preference
// under that key, then (with a profile) the store's and the preference's plain
// `token`, so a new profile starts with the unprofiled client's token.
void loadToken(const ConfigStores& stores, std::function<void(QString)> done) {
    // The callbacks may run after this function has returned, when the ConfigStores object may be
    // gone. They therefore hold the key by value and pointers to the two stores, which outlive the
    // load.
    const QString own = stores.profile.key(kToken);
    QSettings* prefs = &stores.preferences;
    TokenStore* tokens = &stores.tokens;
    const bool profiled = !stores.profile.isEmpty();
    // The lambda is mutable so that done can be moved on into the second read; each path through
    // the search calls it once.
    tokens->read(own, [prefs, tokens, own, profiled, done = std::move(done)](SecretRead r) mutable {
        // Any status other than Found, an unavailable store included, goes on to the preference.
        if (r.status == SecretRead::Status::Found) return done(r.value);
        if (auto held = preferenceToken(*prefs, own)) {
            // A token kept in the preferences file is readable by anyone who
            // can read that file: move it into the token store, and drop the
            // preference only once the store holds it.
            QString token = *held;
            tokens->write(own, token, [prefs, own](std::optional<QString> error) {
                // On a failed write the preference stays, so the next load finds the token there
                // again and retries the move.
                if (error) return;
                prefs->remove(own);
                prefs->sync();
            });
            // The caller gets the token without waiting for the move to finish or succeed.
            return done(token);
        }
        // Without a profile the own key is already the plain one, so a second search would only
        // repeat the first.
        if (!profiled) return done(QString());
        tokens->read(kToken, [prefs, done = std::move(done)](SecretRead plain) {
            if (plain.status == SecretRead::Status::Found) return done(plain.value);
            // A token borrowed from the plain key is not copied or moved; the profile gets an
            // entry of its own at the next save.
            done(preferenceToken(*prefs, kToken).value_or(QString()));
        });
    });
}

}  // namespace

QString toString(AppThemeMode v) { return QLatin1String(kThemeModeNames[static_cast<int>(v)]); }
QString toString(UiDensity v) { return QLatin1String(kDensityNames[static_cast<int>(v)]); }
QString toString(AppLocale v) { return QLatin1String(kLocaleNames[static_cast<int>(v)]); }
QString toString(TerminalBackend v) { return QLatin1String(kBackendNames[static_cast<int>(v)]); }

AppThemeMode parseAppThemeMode(const QString& n) { return parseName(kThemeModeNames, n, AppThemeMode::Dark); }
UiDensity parseUiDensity(const QString& n) { return parseName(kDensityNames, n, UiDensity::Comfortable); }
AppLocale parseAppLocale(const QString& n) { return parseName(kLocaleNames, n, AppLocale::System); }
TerminalBackend parseTerminalBackend(const QString& n) {
    // Spells out the one name that is not the default; it has to match the second entry of
    // kBackendNames, which toString writes.
    return n == QLatin1String("grid") ? TerminalBackend::Grid : TerminalBackend::Xterm;
}

// The address is parsed again on each call, so the result follows a change of serverUrl.
QString AppConfig::httpBase() const { return ServerAddress(serverUrl).httpBase(); }
QString AppConfig::wsUrl() const { return ServerAddress(serverUrl).wsUrl(); }
bool AppConfig::sendsTokenInClear() const { return ServerAddress(serverUrl).sendsTokenInClear(); }

void AppConfig::load(const ConfigStores& stores, std::function<void(AppConfig)> done) {
    const QSettings& s = stores.preferences;
    const AppProfile& p = stores.profile;
    AppConfig c;
    Stored url = storedText(s, p.key(kServerUrl));
    // Only an absent key borrows the plain one. A profile whose own entry is empty or unreadable
    // keeps an empty URL and does not connect to the unprofiled client's server.
    if (!url.present && !p.isEmpty()) url = storedText(s, kServerUrl);
    c.serverUrl = url.text.value_or(QString());

    auto text = [&](const QString& name, const QString& fallback) {
        return storedText(s, p.key(name)).text.value_or(fallback);
    };
    auto flag = [&](const QString& name, bool fallback) { return storedBool(s, p.key(name)).value_or(fallback); };
    // The defaults come from the members of the fresh AppConfig, so they are stated once, in the
    // struct.
    c.fontSize = storedPositiveNumber(s, p.key(kFontSize)).value_or(c.fontSize);
    c.fontFamily = text(kFontFamily, c.fontFamily);
    c.lineHeight = storedPositiveNumber(s, p.key(kLineHeight)).value_or(c.lineHeight);
    c.terminalThemeId = text(kTerminalThemeId, c.terminalThemeId);
    c.appThemeId = text(kAppThemeId, c.appThemeId);
    // For these enum fields an absent value is parsed as an empty name, so the default comes from
    // the parser's fall-back and not from the struct's initialiser; the two have to agree.
    auto named = [&](const QString& name, auto parse) {
        const QString key = p.key(name);
        std::optional<QString> stored = storedText(s, key).text;
        auto value = parse(stored.value_or(QString()));
        // Writing the parsed value back exposes an unknown name: "blue" parses to Dark, whose name
        // "dark" differs, so the key is reported. A value of the wrong type has no text here and
        // was already reported by storedText.
        if (stored && toString(value) != *stored) warnUnreadable(key);
        return value;
    };
    c.appThemeMode = named(kAppThemeMode, parseAppThemeMode);
    c.uiDensity = named(kUiDensity, parseUiDensity);
    c.locale = named(kLocale, parseAppLocale);
    c.terminalBackend = named(kTerminalBackend, parseTerminalBackend);
    c.yoloAgents = flag(kYoloAgents, c.yoloAgents);
    c.notifyOnIdle = flag(kNotifyOnIdle, c.notifyOnIdle);
    c.notifyOnExit = flag(kNotifyOnExit, c.notifyOnExit);

    // The other fields travel in the copy c until the token is known, so done sees one complete
    // value.
    loadToken(stores, [c, done = std::move(done)](QString token) mutable {
        c.token = std::move(token);
        done(std::move(c));
    });
}

void AppConfig::save(const ConfigStores& stores, std::function<void(std::optional<QString>)> done) const {
    QSettings* s = &stores.preferences;
    const AppProfile p = stores.profile;
    s->setValue(p.key(kServerUrl), serverUrl);
    const QString tokenKey = p.key(kToken);
    // Captures copies of the config and the profile, so the caller may change or destroy its own
    // while the token write is pending.
    stores.tokens.write(tokenKey, token, [s, p, tokenKey, c = *this, done = std::move(done)](
                                             std::optional<QString> error) {
        if (error) return done(error);
        // Runs only after the token store has accepted the token, so a copy left in the
        // preferences is not dropped before it is held elsewhere.
        s->remove(tokenKey);
        s->setValue(p.key(kFontSize), c.fontSize);
        s->setValue(p.key(kFontFamily), c.fontFamily);
        s->setValue(p.key(kLineHeight), c.lineHeight);
        s->setValue(p.key(kTerminalThemeId), c.terminalThemeId);
        s->setValue(p.key(kAppThemeId), c.appThemeId);
        s->setValue(p.key(kAppThemeMode), toString(c.appThemeMode));
        s->setValue(p.key(kUiDensity), toString(c.uiDensity));
        s->setValue(p.key(kLocale), toString(c.locale));
        s->setValue(p.key(kTerminalBackend), toString(c.terminalBackend));
        s->setValue(p.key(kYoloAgents), c.yoloAgents);
        s->setValue(p.key(kNotifyOnIdle), c.notifyOnIdle);
        s->setValue(p.key(kNotifyOnExit), c.notifyOnExit);
        s->sync();
        // setValue reports nothing; a failed write to disk shows only in status() after sync().
        if (s->status() != QSettings::NoError)
            return done(QStringLiteral("the preferences file could not be written: ") + s->fileName());
        done(std::nullopt);
    });
}

}  // namespace vk::config
