#include "screens/home/home_requests.h"

#include <QtCore/QTimer>

namespace vk::screens {

void HomeRequests::end(quint64 id) {
    // Not at once: the answer is being delivered by the client itself.
    QTimer::singleShot(0, this, [this, id] { clients_.erase(id); });
}

}  // namespace vk::screens
