/*
 * Sends desktop notifications as asynchronous D-Bus calls and reports each outcome through a
 * callback that carries nullopt or an error text. Notifier holds one service behind an interface:
 * init asks it to start, and only a successful answer sets ready_, without which show returns at
 * once. Both D-Bus methods go through callAsync, which turns a missing connection, an error reply
 * and a good reply into that one callback form. A shared generation counter ties an init answer to
 * the service that was asked.
 */
#include "platform/notifier.h"

#include <QtCore/QDebug>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include "base/log_categories.h"

namespace vk::platform {
namespace {

const char* kService = "org.freedesktop.Notifications";
const char* kPath = "/org/freedesktop/Notifications";
const char* kInterface = "org.freedesktop.Notifications";

void callAsync(QDBusConnection& bus, QObject* owner, const QDBusMessage& message, NotificationService::Done done) {
    // This path answers before callAsync returns, so a callback must be ready to run inside init
    // or show.
    if (!bus.isConnected()) {
        QString why = bus.lastError().message();
        return done(why.isEmpty() ? QStringLiteral("no D-Bus session bus") : why);
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         // The watcher is still emitting finished here, so it is deleted later
                         // from the event loop and not on the spot.
                         w->deleteLater();
                         if (w->isError()) return done(w->error().message());
                         done(std::nullopt);
                     });
}

}  // namespace

DBusNotificationService::DBusNotificationService() : DBusNotificationService(QDBusConnection::sessionBus()) {}

DBusNotificationService::DBusNotificationService(const QDBusConnection& bus)
    : bus_(std::make_unique<QDBusConnection>(bus)), calls_(std::make_unique<QObject>()) {}

DBusNotificationService::~DBusNotificationService() = default;

void DBusNotificationService::start(Done done) {
    callAsync(*bus_, calls_.get(), QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation")),
              std::move(done));
}

void DBusNotificationService::show(quint32, const QString& title, const QString& body, Done done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // app name, replaces id (0: a new notification), icon, summary, body,
    // actions, hints, expiry (-1: the service's default).
    call << QStringLiteral("velkaro") << quint32(0) << QString() << title << body << QStringList() << QVariantMap()
         << qint32(-1);
    callAsync(*bus_, calls_.get(), call, std::move(done));
}

Notifier::Notifier(std::unique_ptr<NotificationService> service) : service_(std::move(service)) {}

Notifier::~Notifier() = default;

Notifier& Notifier::instance() {
    // Never destroyed: its bus connection must not outlive the application
    // object in a static destructor.
    static Notifier* notifier = new Notifier(std::make_unique<DBusNotificationService>());
    return *notifier;
}

void Notifier::init() {
    std::weak_ptr<int> guard = generation_;
    const int generation = *generation_;
    service_->start([this, guard, generation](std::optional<QString> error) {
        auto alive = guard.lock();
        // A destroyed notifier leaves guard empty, and setService changes the number: an init sent
        // at 0 and answered after one setService finds 1 and is dropped before this is touched.
        if (!alive || *alive != generation) return;
        if (error) {
            qCWarning(base::lcPlatform).noquote()
                << QStringLiteral("[velkaro] 通知の初期化に失敗しました: %1").arg(*error);
            return;
        }
        ready_ = true;
    });
}

void Notifier::show(const QString& title, const std::optional<QString>& body) {
    if (!ready_) return;
    // The callback captures nothing, so it needs no generation check. The id is used up even when
    // sending fails.
    service_->show(nextId_++, title, body.value_or(QString()), [](std::optional<QString> error) {
        if (error)
            qCWarning(base::lcPlatform).noquote()
                << QStringLiteral("[velkaro] 通知の送信に失敗しました: %1").arg(*error);
    });
}

void Notifier::setService(std::unique_ptr<NotificationService> service) {
    ++*generation_;
    service_ = std::move(service);
    ready_ = false;
}

}  // namespace vk::platform
