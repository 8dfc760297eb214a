/*
 * Loads and saves the layout as one JSON string in the preferences. load() passes the text through
 * a type check, a bounded parse and an object check before ViewState::fromJson(), and a failure at
 * any of these gives a default ViewState.
 */
#include "config/view_store.h"

#include <QtCore/QSettings>
#include <QtCore/QVariant>
#include <nlohmann/json.hpp>

#include "base/json_fields.h"

namespace vk::config {
namespace {

const QString kViewState = QStringLiteral("view_state");
// A layout of many tabs is a few kilobytes; far larger text is damage.
constexpr std::size_t kMaxLayoutBytes = 8u << 20;
// A layout nests seven deep: root, tabs, tab list, tab, panes, pane, cmd.
constexpr int kMaxLayoutDepth = 32;

}  // namespace

ViewStore::ViewStore(QSettings& preferences, AppProfile profile)
    : preferences_(preferences), profile_(std::move(profile)) {}

ViewState ViewStore::load() const {
    QVariant stored = preferences_.value(profile_.key(kViewState));
    // A missing key gives an invalid QVariant, which also ends here.
    if (stored.typeId() != QMetaType::QString) return {};
    QByteArray text = stored.toString().toUtf8();
    if (text.isEmpty()) return {};
    auto json = base::parseBounded(std::string_view(text.constData(), text.size()), kMaxLayoutBytes, kMaxLayoutDepth);
    if (!json || !json->is_object()) return {};
    try {
        return ViewState::fromJson(*json);
    } catch (const base::JsonTypeError&) {
        return {};
    }
}

bool ViewStore::save(const ViewState& state) {
    preferences_.setValue(profile_.key(kViewState), base::compactText(state.toJson()));
    // Writes at once, so that status() covers this save.
    preferences_.sync();
    return preferences_.status() == QSettings::NoError;
}

}  // namespace vk::config
