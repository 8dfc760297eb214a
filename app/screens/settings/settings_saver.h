#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "config/app_config.h"

namespace vk::screens {

// The settings screen's way to the root: records handed on at once (apply)
// or after they are stored (persist). Stores run one at a time, so the
// stored record is always one the user had on the screen, never a mix of
// two: a record that arrives while a store runs waits, and a newer one takes
// its place. The saver lives as long as a store it started, so a store that
// completes after the screen has closed still hands its record on.
class SettingsSaver : public std::enable_shared_from_this<SettingsSaver> {
public:
    using OnChanged = std::function<void(const config::AppConfig&)>;

    // The stores must outlive every save (the root's, for the process).
    static std::shared_ptr<SettingsSaver> create(config::ConfigStores stores, OnChanged onChanged);

    // Hands the record on; stores nothing.
    void apply(const config::AppConfig& record);
    // Stores the record, then hands it on unless a newer record has been
    // handed on meanwhile (it would undo that one). A failed store is logged
    // and the record is neither applied nor known to be stored.
    void persist(const config::AppConfig& record);

    // Runs after every store that completed, before the record is handed
    // on; the screen clears it when it closes.
    void setAfterStore(std::function<void()> afterStore) { afterStore_ = std::move(afterStore); }
    bool isStoring() const { return storing_; }

private:
    struct Queued {
        config::AppConfig record;
        quint64 number;
    };

    SettingsSaver(config::ConfigStores stores, OnChanged onChanged);
    void store(Queued queued);
    void stored(const Queued& queued, const std::optional<QString>& error);

    config::ConfigStores stores_;
    OnChanged onChanged_;
    std::function<void()> afterStore_;
    bool storing_ = false;
    std::optional<Queued> waiting_;
    quint64 made_ = 0;    // records numbered in the order the user made them
    quint64 handed_ = 0;  // the newest number handed on
};

}  // namespace vk::screens
