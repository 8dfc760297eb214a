#include "session/ring.h"

#include <algorithm>
#include <cstring>

namespace vk::session {

namespace {
// The first buffer: a shell's prompt and a few commands fit, and an idle
// session holds no more than that.
constexpr std::size_t kFirstCapacity = 4096;
}  // namespace

Ring::Ring(std::size_t max) : max_(max) {}

void Ring::grow(std::size_t wanted) {
    std::size_t cap = std::min(max_, std::max({wanted, buf_.size() * 2, kFirstCapacity}));
    std::vector<char> bigger(cap);
    copy_out(0, size_, bigger.data());
    buf_.swap(bigger);
    head_ = 0;
}

void Ring::copy_out(std::size_t offset, std::size_t n, char* out) const {
    if (n == 0) return;
    std::size_t at = (head_ + offset) % buf_.size();
    std::size_t first = std::min(n, buf_.size() - at);
    std::memcpy(out, buf_.data() + at, first);
    std::memcpy(out + first, buf_.data(), n - first);
}

void Ring::append(std::string_view data) {
    // Nothing to place, and a ring that never held a byte has no buffer yet.
    if (data.empty()) return;
    std::uint64_t end_before = end();
    if (max_ == 0) {
        start_ = end_before + data.size();
        return;
    }
    if (data.size() >= max_) {
        // Only the tail of this block survives.
        if (buf_.size() < max_) buf_.assign(max_, 0);
        std::memcpy(buf_.data(), data.data() + data.size() - max_, max_);
        head_ = 0;
        size_ = max_;
        start_ = end_before + data.size() - max_;
        return;
    }
    if (size_ + data.size() > buf_.size() && buf_.size() < max_) grow(size_ + data.size());
    std::size_t cap = buf_.size();
    if (size_ + data.size() > cap) {
        std::size_t drop = size_ + data.size() - cap;
        head_ = (head_ + drop) % cap;
        size_ -= drop;
        start_ += drop;
    }
    std::size_t at = (head_ + size_) % cap;
    std::size_t first = std::min(data.size(), cap - at);
    std::memcpy(buf_.data() + at, data.data(), first);
    std::memcpy(buf_.data(), data.data() + first, data.size() - first);
    size_ += data.size();
}

RingSnapshot Ring::since(std::uint64_t position) const {
    RingSnapshot s;
    std::uint64_t e = end();
    if (position >= e) {
        s.from = e;
        return s;
    }
    std::uint64_t from = std::max(position, start_);
    s.from = from;
    s.truncated = position < start_;
    std::size_t n = static_cast<std::size_t>(e - from);
    s.bytes.resize(n);
    copy_out(static_cast<std::size_t>(from - start_), n, s.bytes.data());
    return s;
}

}  // namespace vk::session
