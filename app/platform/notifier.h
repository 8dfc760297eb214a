#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QtCore/QString>

class QDBusConnection;

class QObject;

namespace vk::platform {

// A desktop notification service, behind which the client raises its
// notifications; tests give a fake one.
class NotificationService {
public:
    // nullopt on success, else the error's text.
    using Done = std::function<void(std::optional<QString> error)>;

    virtual ~NotificationService() = default;
    // Checks that the service is there and answers.
    virtual void start(Done done) = 0;
    // Shows one notification. id numbers the client's notifications (1, 2,
    // ...); a service that replaces notifications by id must not be given it
    // as such, so that every notification shows.
    virtual void show(quint32 id, const QString& title, const QString& body, Done done) = 0;
};

// The freedesktop notification service over D-Bus
// (org.freedesktop.Notifications). Every notification is a new one: the
// service chooses its id, so several raised together all show.
class DBusNotificationService final : public NotificationService {
public:
    DBusNotificationService();  // the session bus
    explicit DBusNotificationService(const QDBusConnection& bus);
    ~DBusNotificationService() override;

    void start(Done done) override;
    void show(quint32 id, const QString& title, const QString& body, Done done) override;

private:
    std::unique_ptr<QDBusConnection> bus_;
    // Parent of the calls still waiting for their reply: they go with the
    // service instead of outliving it.
    std::unique_ptr<QObject> calls_;
};

// Raises the client's desktop notifications (the board does, when a session
// becomes idle or exits). Nothing shows until init has succeeded; without a
// notification service the client logs that once and goes on.
class Notifier {
public:
    explicit Notifier(std::unique_ptr<NotificationService> service);
    ~Notifier();

    // The process-wide notifier, over D-Bus.
    static Notifier& instance();

    // Starts the service; asynchronous, the app does not wait for it. A
    // failure is logged and leaves the notifier not ready.
    void init();
    bool isReady() const { return ready_; }
    // Asynchronous; does nothing (and logs nothing) unless ready.
    void show(const QString& title, const std::optional<QString>& body = std::nullopt);

    // Replaces the service (tests, another desktop); not ready until init.
    void setService(std::unique_ptr<NotificationService> service);

private:
    std::unique_ptr<NotificationService> service_;
    // Answers of a replaced service are dropped.
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    bool ready_ = false;
    quint32 nextId_ = 1;
};

}  // namespace vk::platform
