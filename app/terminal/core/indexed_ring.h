#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vk::terminal {

class IndexedItem;

// The part of a ring that its items see.
class IndexedRingBase {
public:
    // The base of the absolute indices: it grows by one for every item that
    // falls or is trimmed off the front.
    std::int64_t absoluteStartIndex() const { return absoluteStartIndex_; }
    // The logical index of an item of this ring, or -1.
    virtual int indexOfItem(const IndexedItem* item) const = 0;

protected:
    IndexedRingBase() = default;
    ~IndexedRingBase() = default;
    std::int64_t absoluteStartIndex_ = 0;
};

// An item that knows the ring holding it. Its position is looked up in the
// ring rather than stored in the item: scrolling a region then moves only
// pointers inside the ring, never touching the lines, which keeps a flood of
// line feeds cheap however tall the screen is.
class IndexedItem {
public:
    const IndexedRingBase* ring() const { return ring_; }
    bool isAttached() const { return ring_ != nullptr; }
    std::optional<std::int64_t> absoluteIndex() const {
        if (!ring_) return std::nullopt;
        const int i = ring_->indexOfItem(this);
        if (i < 0) return std::nullopt;
        return i + ring_->absoluteStartIndex();
    }

    void attach(const IndexedRingBase& ring) { ring_ = &ring; }
    void detach() { ring_ = nullptr; }

protected:
    IndexedItem() = default;
    ~IndexedItem() = default;
    IndexedItem(const IndexedItem&) = delete;
    IndexedItem& operator=(const IndexedItem&) = delete;

private:
    const IndexedRingBase* ring_ = nullptr;
};

// A fixed-capacity ring of owned items. Items leaving the ring are detached
// and handed back to the caller (so that it can reuse them) or destroyed.
// Inserting, removing or scrolling in the middle moves whichever part of the
// ring is shorter, as pointer blocks: no operation touches the items it only
// shifts.
template <class T>
class IndexAwareCircularBuffer final : public IndexedRingBase {
public:
    using Ptr = std::unique_ptr<T>;

    explicit IndexAwareCircularBuffer(int maxLength) : slots_(static_cast<std::size_t>(std::max(maxLength, 1)), nullptr) {}
    ~IndexAwareCircularBuffer() { clear(); }
    IndexAwareCircularBuffer(const IndexAwareCircularBuffer&) = delete;
    IndexAwareCircularBuffer& operator=(const IndexAwareCircularBuffer&) = delete;

    int length() const { return length_; }
    int maxLength() const { return capacity(); }
    int startIndex() const { return start_; }
    bool isFull() const { return length_ == capacity(); }

    T& operator[](int i) { return *at(checked(i)); }
    const T& operator[](int i) const { return *at(checked(i)); }

    int indexOfItem(const IndexedItem* item) const override {
        for (int i = 0; i < length_; ++i)
            if (static_cast<const IndexedItem*>(at(i)) == item) return i;
        return -1;
    }

    // Appends an item; on a full ring the oldest item falls off and is returned.
    Ptr push(Ptr item) {
        Ptr evicted;
        if (isFull()) evicted = dropFront();
        item->attach(*this);
        at(length_++) = item.release();
        return evicted;
    }

    // Inserts at a logical index; returns the item that left the ring (the
    // oldest one on a full ring, or the new one when it was dropped).
    Ptr insert(int index, Ptr item) {
        if (index < 0 || index > length_) throw std::out_of_range("ring insert index");
        if (index == length_) return push(std::move(item));
        Ptr evicted;
        if (isFull()) {
            if (index == 0) return item;
            evicted = dropFront();
            --index;
        }
        if (index < length_ - index) {
            start_ = wrap(start_ - 1);
            moveSlots(0, 1, index);
        } else {
            moveSlots(index + 1, index, length_ - index);
        }
        item->attach(*this);
        at(index) = item.release();
        ++length_;
        return evicted;
    }

    // Removes and returns the item at a logical index.
    Ptr removeAt(int index) {
        Ptr out = release(checked(index));
        if (index < length_ - 1 - index) {
            moveSlots(1, 0, index);
            at(0) = nullptr;
            start_ = wrap(start_ + 1);
        } else {
            moveSlots(index, index + 1, length_ - 1 - index);
            at(length_ - 1) = nullptr;
        }
        --length_;
        return out;
    }

    // Scrolls the items at [first, last] up by `count`: the first `count`
    // leave through `recycle`, the others move up, and `make()` fills the end.
    template <class Recycle, class Make>
    void scrollUp(int first, int last, int count, Recycle&& recycle, Make&& make) {
        checked(first);
        checked(last);
        count = std::clamp(count, 0, last - first + 1);
        if (count == 0) return;
        for (int i = 0; i < count; ++i) recycle(release(first + i));
        if (last - first + 1 - count <= first + (length_ - 1 - last)) {
            moveSlots(first, first + count, last - first + 1 - count);
            clearSlots(last - count + 1, last + 1);
        } else {
            // Shift what lies outside the region instead: the front part
            // into the hole, the back part after it, and the start along.
            moveSlots(count, 0, first);
            clearSlots(0, count);
            moveSlots(last + 1 + count, last + 1, length_ - 1 - last);
            clearSlots(last + 1, std::min(length_, last + 1 + count));
            start_ = wrap(start_ + count);
        }
        for (int i = last - count + 1; i <= last; ++i) fill(i, make());
    }

    // Scrolls the items at [first, last] down by `count`: the last `count`
    // leave through `recycle`, the others move down, and `make()` fills the
    // start.
    template <class Recycle, class Make>
    void scrollDown(int first, int last, int count, Recycle&& recycle, Make&& make) {
        checked(first);
        checked(last);
        count = std::clamp(count, 0, last - first + 1);
        if (count == 0) return;
        for (int i = 0; i < count; ++i) recycle(release(last - i));
        if (last - first + 1 - count <= first + (length_ - 1 - last)) {
            moveSlots(first + count, first, last - first + 1 - count);
            clearSlots(first, first + count);
        } else {
            moveSlots(last + 1 - count, last + 1, length_ - 1 - last);
            clearSlots(std::max(last + 1, length_ - count), length_);
            moveSlots(-count, 0, first);
            clearSlots(std::max(0, first - count), first);
            start_ = wrap(start_ - count);
        }
        for (int i = first; i < first + count; ++i) fill(i, make());
    }

    // Drops the first `count` items (they are destroyed).
    void trimStart(int count) {
        count = std::clamp(count, 0, length_);
        for (int i = 0; i < count; ++i) dropFront().reset();
    }

    Ptr removeLast() {
        if (length_ == 0) return nullptr;
        Ptr p = release(length_ - 1);
        --length_;
        return p;
    }

    // Hands every item out, in logical order, detached; the ring is empty after.
    std::vector<Ptr> takeAll() {
        std::vector<Ptr> out;
        out.reserve(static_cast<std::size_t>(length_));
        for (int i = 0; i < length_; ++i) out.push_back(release(i));
        start_ = 0;
        length_ = 0;
        return out;
    }

    // Replaces the content; only the newest maxLength items of the list stay.
    void replaceWith(std::vector<Ptr> list) {
        clear();
        const std::size_t keep = std::min(list.size(), slots_.size());
        const std::size_t first = list.size() - keep;
        for (std::size_t i = 0; i < keep; ++i) {
            list[first + i]->attach(*this);
            slots_[i] = list[first + i].release();
        }
        start_ = 0;
        length_ = static_cast<int>(keep);
    }

    void clear() {
        for (int i = 0; i < length_; ++i) release(i).reset();
        start_ = 0;
        length_ = 0;
    }

    template <class F>
    void forEach(F&& f) const {
        for (int i = 0; i < length_; ++i) f(static_cast<const T&>(*at(i)));
    }

private:
    int capacity() const { return static_cast<int>(slots_.size()); }
    int checked(int i) const {
        if (i < 0 || i >= length_) throw std::out_of_range("ring index");
        return i;
    }
    // Slot arithmetic for slot numbers from minus one to three times the
    // capacity (a start plus a logical position, or a move target past the end).
    int wrap(int s) const {
        const int n = capacity();
        if (s < 0) return s + n;
        if (s >= n) s -= n;
        return s >= n ? s - n : s;
    }
    int phys(int i) const { return wrap(start_ + i); }
    T*& at(int i) { return slots_[static_cast<std::size_t>(phys(i))]; }
    T* at(int i) const { return slots_[static_cast<std::size_t>(phys(i))]; }

    Ptr release(int i) {
        T*& slot = at(i);
        Ptr p(slot);
        slot = nullptr;
        if (p) p->detach();
        return p;
    }
    void fill(int i, Ptr item) {
        assert(!at(i));
        item->attach(*this);
        at(i) = item.release();
    }
    Ptr dropFront() {
        Ptr p = release(0);
        start_ = wrap(start_ + 1);
        ++absoluteStartIndex_;
        --length_;
        return p;
    }

    // memmove of `count` slots from logical `src` to logical `dst`, in
    // contiguous pieces of the slot array.
    void moveSlots(int dst, int src, int count) {
        if (count <= 0 || dst == src) return;
        const int n = capacity();
        T** base = slots_.data();
        if (dst < src) {
            for (int done = 0; done < count;) {
                const int s = phys(src + done), d = phys(dst + done);
                const int k = std::min({count - done, n - s, n - d});
                std::memmove(base + d, base + s, static_cast<std::size_t>(k) * sizeof(T*));
                done += k;
            }
        } else {
            for (int done = 0; done < count;) {
                const int s = phys(src + count - done - 1) + 1, d = phys(dst + count - done - 1) + 1;
                const int k = std::min({count - done, s, d});
                std::memmove(base + d - k, base + s - k, static_cast<std::size_t>(k) * sizeof(T*));
                done += k;
            }
        }
    }

    // Empties the slots of logical [from, to) that a move left behind. Every
    // slot outside [0, length) holds no item.
    void clearSlots(int from, int to) {
        for (int i = from; i < to; ++i) at(i) = nullptr;
    }

    std::vector<T*> slots_;
    int start_ = 0;
    int length_ = 0;
};

}  // namespace vk::terminal
