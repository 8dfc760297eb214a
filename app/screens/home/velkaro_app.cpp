#include "screens/home/velkaro_app.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtCore/QSettings>
#include <QtWidgets/QApplication>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include "config/settings.h"
#include "l10n/app_localizations.h"
#include "net/server_connection.h"
#include "screens/home/home_page.h"
#include "screens/settings/settings_page.h"
#include "theme/app_palette.h"
#include "theme/app_theme.h"
#include "widgets/ui_theme.h"

namespace vk::screens {
namespace {

l10n::Language languageOf(config::AppLocale locale) {
    switch (locale) {
        case config::AppLocale::Ja:
            return l10n::Language::Ja;
        case config::AppLocale::En:
            return l10n::Language::En;
        case config::AppLocale::System:
            break;
    }
    return l10n::resolveSystemLanguage(QLocale::system().uiLanguages());
}

}  // namespace

VelkaroApp::VelkaroApp(Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      settings_(new config::Settings(options_.stores, {}, this)),
      platformDark_(QApplication::palette().color(QPalette::Window).lightness() < 128) {
    setObjectName(QStringLiteral("velkaroApp"));
    stack_ = new QStackedLayout(this);
    progress_ = new QWidget;
    progress_->setObjectName(QStringLiteral("loading"));
    auto* column = new QVBoxLayout(progress_);
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0);  // busy
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    column->addStretch(1);
    column->addWidget(spinner, 0, Qt::AlignCenter);
    column->addStretch(1);
    stack_->addWidget(progress_);
    apply();

    const auto changed = [this] {
        apply();
        chooseScreen();
    };
    // The record always comes back: a value that cannot be read takes its
    // default (and says so in the log), so nobody waits behind the spinner.
    connect(settings_, &config::Settings::loaded, this, changed);
    connect(settings_, &config::Settings::applied, this, changed);
    settings_->load();
}

VelkaroApp::~VelkaroApp() {
    // The home window writes a pending layout save as it goes: before the
    // stores it writes to.
    delete home_.data();
    options_.stores.preferences.sync();
}

QWidget* VelkaroApp::screen() const { return stack_->currentWidget(); }
HomePage* VelkaroApp::home() const { return home_.data(); }
SettingsPage* VelkaroApp::firstRun() const { return firstRun_.data(); }
const config::AppConfig& VelkaroApp::config() const { return settings_->current(); }
bool VelkaroApp::loaded() const { return settings_->isLoaded(); }

void VelkaroApp::apply() {
    const config::AppConfig& c = settings_->current();
    const theme::AppThemePreset& preset = theme::appThemeById(c.appThemeId);
    bool dark = platformDark_;
    if (c.appThemeMode == config::AppThemeMode::Dark) dark = true;
    if (c.appThemeMode == config::AppThemeMode::Light) dark = false;
    const theme::AppTheme theme = theme::buildTheme(dark ? preset.dark : preset.light);
    // Widgets read the theme when they repaint on the palette change that
    // applyTo sends.
    widgets::setUiTheme(theme);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) theme.applyTo(*app);

    const l10n::Language language = languageOf(c.locale);
    const bool changed = l10n::appL10n().language() != language;
    l10n::rememberLocale(QLocale(language == l10n::Language::Ja ? QLocale::Japanese : QLocale::English));
    // As installing a translator does: every window and its widgets retranslate.
    if (changed) {
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    }
}

void VelkaroApp::chooseScreen() {
    if (!loaded()) return;
    const config::AppConfig& c = settings_->current();
    if (c.isConfigured()) {
        // A home window that stays takes the record as a listener itself.
        if (home_) return;
        net::reconnect(connection_, c.httpBase(), c.token, this);
        home_ = new HomePage(*connection_, {.settings = *settings_, .paneFactory = options_.paneFactory});
        // Heard after the home window's own listener: the screens that follow
        // the connection then find the new record in place. A record without
        // an address has already taken the home window away.
        connect(settings_, &config::Settings::applied, home_,
                [this](const config::AppConfig& r) { net::reconnect(connection_, r.httpBase(), r.token, this); });
        stack_->addWidget(home_);
        stack_->setCurrentWidget(home_);
        // The first-run screen is the caller here: it goes once its call is done.
        if (firstRun_) {
            stack_->removeWidget(firstRun_);
            firstRun_->hide();
            firstRun_->deleteLater();
            firstRun_ = nullptr;
        }
        return;
    }
    if (!firstRun_) {
        firstRun_ = new SettingsPage(*settings_, true);
        stack_->addWidget(firstRun_);
    }
    stack_->setCurrentWidget(firstRun_);
    if (home_) {
        // Its own settings screen may be the caller: it goes afterwards, and
        // a pending layout save is written as it goes. Until then it hears
        // no more records: they are for a server it no longer has.
        disconnect(settings_, nullptr, home_, nullptr);
        stack_->removeWidget(home_);
        home_->hide();
        home_->deleteLater();
        home_ = nullptr;
    }
}

}  // namespace vk::screens
