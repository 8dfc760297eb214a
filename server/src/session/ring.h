#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk::session {

// What a replay from a position gives: the bytes from `from` to the end. When
// `truncated`, the ring had already dropped output the caller asked for.
struct RingSnapshot {
    std::string bytes;
    std::uint64_t from = 0;
    bool truncated = false;
};

// The newest `max` bytes of a session's output, each numbered by its position
// since the first byte. A circular buffer: trimming moves the head and copies
// nothing. It holds no memory before the first byte and grows by doubling,
// so a quiet session pays for what it printed, not for `max`. Not locked: the
// session guards it.
class Ring {
public:
    explicit Ring(std::size_t max);

    void append(std::string_view data);
    RingSnapshot since(std::uint64_t position) const;

    std::uint64_t start() const { return start_; }
    std::uint64_t end() const { return start_ + size_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return buf_.size(); }

private:
    void grow(std::size_t wanted);
    void copy_out(std::size_t offset, std::size_t n, char* out) const;

    std::size_t max_;
    std::vector<char> buf_;
    std::size_t head_ = 0;  // index of the oldest byte in buf_
    std::size_t size_ = 0;
    std::uint64_t start_ = 0;
};

}  // namespace vk::session
