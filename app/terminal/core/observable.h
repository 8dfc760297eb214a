#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vk::terminal {

// Listeners without arguments, called in the order they were added. A
// listener may add or remove listeners, or destroy the observable, while it
// runs.
class Observable {
public:
    using ListenerId = std::uint64_t;

    ListenerId addListener(std::function<void()> listener);
    void removeListener(ListenerId id);
    std::size_t listenerCount() const;

protected:
    Observable() = default;
    ~Observable() = default;
    // Returns false when `alive` went false inside a listener; nothing of
    // this object has been touched since.
    bool notifyListeners(const bool& alive);

private:
    struct Entry {
        ListenerId id;
        std::function<void()> listener;
    };
    std::vector<Entry> listeners_;
    ListenerId nextId_ = 1;
    int notifying_ = 0;
    bool removedWhileNotifying_ = false;
};

}  // namespace vk::terminal
