/*
 * Keeps a list of callbacks that stays usable while it is being walked: removal during a round
 * only empties an entry, and the outermost round erases the emptied ones at its end.
 */
#include "terminal/core/observable.h"

#include <algorithm>

namespace vk::terminal {

Observable::ListenerId Observable::addListener(std::function<void()> listener) {
    const ListenerId id = nextId_++;
    listeners_.push_back({id, std::move(listener)});
    return id;
}

void Observable::removeListener(ListenerId id) {
    const auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == listeners_.end()) return;
    if (notifying_ > 0) {
        // Erasing now would shift the entries under the running loop: if the first of three
        // removed itself, the second would be skipped.
        it->listener = nullptr;
        removedWhileNotifying_ = true;
    } else {
        listeners_.erase(it);
    }
}

std::size_t Observable::listenerCount() const {
    return static_cast<std::size_t>(
        std::count_if(listeners_.begin(), listeners_.end(), [](const Entry& e) { return e.listener != nullptr; }));
}

bool Observable::notifyListeners(const bool& alive) {
    ++notifying_;
    // Listeners added during this round are called from the next one on.
    const std::size_t n = listeners_.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!listeners_[i].listener) continue;
        // A copy, because the listener may grow the vector or remove itself while it runs.
        const std::function<void()> listener = listeners_[i].listener;
        try {
            listener();
        } catch (...) {
            if (alive) --notifying_;
            throw;
        }
        // The object may be gone, so no member is touched; `alive` must therefore live outside it.
        if (!alive) return false;
    }
    if (--notifying_ == 0 && removedWhileNotifying_) {
        std::erase_if(listeners_, [](const Entry& e) { return e.listener == nullptr; });
        removedWhileNotifying_ = false;
    }
    return true;
}

}  // namespace vk::terminal
