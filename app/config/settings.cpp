/*
 * Numbers each record given to apply() or save() and uses the numbers to decide whether a record
 * whose store has ended may still become current. A saved record goes through store() to
 * storeEnded(), which also starts the one that waited, so stores follow one another.
 */
#include "config/settings.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>

#include "base/log_categories.h"

namespace vk::config {

Settings::Settings(ConfigStores stores, AppConfig current, QObject* parent)
    : QObject(parent), stores_(stores), current_(std::move(current)) {}

void Settings::load() {
    // The stores answer on the loop; the object may be gone by then.
    AppConfig::load(stores_, [self = QPointer<Settings>(this)](AppConfig record) {
        if (!self) return;
        self->current_ = std::move(record);
        self->loaded_ = true;
        emit self->loaded();
    });
}

void Settings::apply(const AppConfig& record) { makeCurrent(record, ++made_); }

void Settings::save(const AppConfig& record) {
    Queued queued{record, ++made_};
    if (storing_) {
        waiting_ = std::move(queued);
        return;
    }
    store(std::move(queued));
}

void Settings::store(Queued queued) {
    storing_ = true;
    // Copied because `queued` itself moves into the callback within the same call.
    const AppConfig record = queued.record;
    record.save(stores_, [self = QPointer<Settings>(this), queued = std::move(queued)](std::optional<QString> error) {
        if (self) self->storeEnded(queued, error);
    });
}

void Settings::storeEnded(const Queued& queued, const std::optional<QString>& error) {
    storing_ = false;
    if (error) {
        qCWarning(base::lcConfig).noquote() << "[velkaro] settings were not saved:" << *error;
    } else {
        emit stored();
        // After save 1 and apply 2, handed_ is 2, so the end of store 1 leaves the current record
        // alone.
        if (queued.number > handed_) makeCurrent(queued.record, queued.number);
    }
    if (waiting_ && !storing_) {
        Queued next = std::move(*waiting_);
        // A moved-from optional still counts as filled. It is emptied before store(), which may
        // end at once and come back here.
        waiting_.reset();
        store(std::move(next));
    }
}

void Settings::makeCurrent(const AppConfig& record, quint64 number) {
    handed_ = number;
    current_ = record;
    emit applied(current_);
}

}  // namespace vk::config
