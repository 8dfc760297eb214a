/*
 * Serialises the saving of records and decides which of them still go on to the root. persist()
 * starts store() or parks the record in waiting_; the save's answer arrives in stored(), which
 * hands the record on and then starts the parked one. apply() shares the same numbering, so a late
 * answer can be told from a newer record.
 */
#include "screens/settings/settings_saver.h"

#include <QtCore/QDebug>

#include "base/log_categories.h"

namespace vk::screens {

std::shared_ptr<SettingsSaver> SettingsSaver::create(config::ConfigStores stores, OnChanged onChanged) {
    return std::shared_ptr<SettingsSaver>(new SettingsSaver(stores, std::move(onChanged)));
}

SettingsSaver::SettingsSaver(config::ConfigStores stores, OnChanged onChanged)
    : stores_(stores), onChanged_(std::move(onChanged)) {}

void SettingsSaver::apply(const config::AppConfig& record) {
    handed_ = ++made_;
    if (onChanged_) onChanged_(record);
}

void SettingsSaver::persist(const config::AppConfig& record) {
    Queued queued{record, ++made_};
    if (storing_) {
        waiting_ = std::move(queued);
        return;
    }
    store(std::move(queued));
}

void SettingsSaver::store(Queued queued) {
    storing_ = true;
    // The save may answer before it returns; the saver stays alive for it
    // even when the screen has gone.
    const config::AppConfig record = queued.record;
    // The record was copied first because the closure takes queued by move while save() is still
    // working on the record.
    record.save(stores_, [self = shared_from_this(), queued = std::move(queued)](std::optional<QString> error) {
        self->stored(queued, error);
    });
}

void SettingsSaver::stored(const Queued& queued, const std::optional<QString>& error) {
    storing_ = false;
    if (error) {
        qCWarning(base::lcScreens).noquote() << "[velkaro] settings were not saved:" << *error;
    } else {
        if (afterStore_) afterStore_();
        // If store 1 is running when apply() sets handed_ to 2, 1 > 2 is false and record 1 goes
        // no further.
        if (queued.number > handed_) {
            handed_ = queued.number;
            if (onChanged_) onChanged_(queued.record);
        }
    }
    if (waiting_ && !storing_) {
        Queued next = std::move(*waiting_);
        waiting_.reset();
        store(std::move(next));
    }
}

}  // namespace vk::screens
