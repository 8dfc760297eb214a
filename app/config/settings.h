#pragma once

#include <optional>

#include <QtCore/QObject>

#include "config/app_config.h"

namespace vk::config {

// The client's settings as one object: the current record, where it is
// stored, and the one way to change it. The root holds it for the process;
// every screen that shows something of the settings listens to `applied`
// instead of being handed records, so a screen that goes first simply stops
// hearing.
//
// Records come from the settings screen in the order the user made them.
// `apply` makes one current at once and stores nothing (a slider being
// dragged); `save` stores one and then makes it current, unless a newer
// record was made current meanwhile (it would undo that one). Stores run one
// at a time, so the stored record is always one the user had on the screen,
// never a mix of two: a record that arrives while a store runs waits, and a
// newer one takes its place. A failed store is logged, and its record is
// neither made current nor known to be stored.
class Settings : public QObject {
    Q_OBJECT

public:
    // The stores must outlive the object.
    explicit Settings(ConfigStores stores, AppConfig current = {}, QObject* parent = nullptr);

    // Reads the stored record into current(), then `loaded`.
    void load();
    bool isLoaded() const { return loaded_; }

    const AppConfig& current() const { return current_; }
    const ConfigStores& stores() const { return stores_; }

    void apply(const AppConfig& record);
    void save(const AppConfig& record);
    bool isStoring() const { return storing_; }

signals:
    void loaded();
    // A record the user made is now the current one (it may equal the one
    // before: saving unchanged settings applies them again).
    void applied(const vk::config::AppConfig& current);
    // A store completed, before its record is applied.
    void stored();

private:
    struct Queued {
        AppConfig record;
        quint64 number;
    };

    void store(Queued queued);
    void storeEnded(const Queued& queued, const std::optional<QString>& error);
    void makeCurrent(const AppConfig& record, quint64 number);

    ConfigStores stores_;
    AppConfig current_;
    bool loaded_ = false;
    bool storing_ = false;
    std::optional<Queued> waiting_;
    quint64 made_ = 0;    // records numbered in the order the user made them
    quint64 handed_ = 0;  // the newest number made current
};

}  // namespace vk::config
