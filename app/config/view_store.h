#pragma once

#include "config/app_profile.h"
#include "config/view_state.h"

class QSettings;

namespace vk::config {

// Keeps the saved layout as JSON text under the profile's "view_state" key
// (no fall-back to the unprefixed key). The store must outlive this object.
class ViewStore {
public:
    ViewStore(QSettings& preferences, AppProfile profile);

    // Never fails: nothing stored, an empty or damaged text gives the default
    // layout, so a damaged entry costs the layout and nothing more.
    ViewState load() const;
    // Replaces the stored text whole; false when the store could not write.
    bool save(const ViewState& state);

private:
    QSettings& preferences_;
    AppProfile profile_;
};

}  // namespace vk::config
