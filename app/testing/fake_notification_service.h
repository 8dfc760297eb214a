#pragma once

#include <QtCore/QList>

#include "platform/notifier.h"
#include "testing/next_turn.h"

namespace vk::testing {

// A desktop notification service in memory that answers on the next turn of
// the event loop. With available false it acts like a desktop without one;
// with failShows every notification fails. Give it to a Notifier through a
// unique_ptr and keep the returned pointer to look at what it was shown:
//
//   auto fake = std::make_unique<FakeNotificationService>();
//   auto* seen = fake.get();
//   platform::Notifier::instance().setService(std::move(fake));
class FakeNotificationService final : public platform::NotificationService {
public:
    struct Shown {
        quint32 id;
        QString title;
        QString body;
    };

    bool available = true;
    bool failShows = false;
    int starts = 0;
    QList<Shown> shown;

    void start(Done done) override {
        later([this, done = std::move(done)] {
            ++starts;
            done(available ? std::nullopt : std::optional<QString>(QStringLiteral("no notification service")));
        });
    }
    void show(quint32 id, const QString& title, const QString& body, Done done) override {
        later([this, id, title, body, done = std::move(done)] {
            if (!available || failShows) return done(QStringLiteral("the notification was refused"));
            shown.append({id, title, body});
            done(std::nullopt);
        });
    }

private:
    NextTurn later;
};

}  // namespace vk::testing
