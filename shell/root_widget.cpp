#include "shell/root_widget.h"

#include <memory>

#include <QtCore/QSettings>
#include <QtWidgets/QWidget>

#include "config/app_profile.h"
#include "config/preferences.h"
#include "config/token_store.h"
#include "platform/licenses.h"
#include "platform/notifier.h"
#include "platform/window_title_area.h"
#include "screens/home/velkaro_app.h"

namespace vk::shell {

QWidget* createRootWidget(QWidget* parent) {
    platform::registerAgentIconLicense();
    // Not waited for: a desktop without notifications only logs it.
    platform::Notifier::instance().init();
    // The stores live as long as the process: a settings store started by a
    // screen may complete after that screen has gone.
    static const std::unique_ptr<QSettings> preferences = config::openPreferences();
    static const std::unique_ptr<config::TokenStore> tokens = config::TokenStore::forPreferences(*preferences);
    auto* root = new screens::VelkaroApp({.stores = {*preferences, *tokens, config::AppProfile::current()}}, parent);
    platform::WindowTitleArea::initialize(root);
    return root;
}

}  // namespace vk::shell
