#include "terminal/core/reflow.h"

#include <algorithm>
#include <deque>

namespace vk::terminal {
namespace {

using LinePtr = std::unique_ptr<BufferLine>;

// The output of one logical line, keeping only its newest `cap` lines. Lines
// pushed out at the front are handed back for reuse, so that narrowing a huge
// logical line costs no more memory than the ring holds.
class LineSink {
public:
    explicit LineSink(std::size_t cap) : cap_(std::max<std::size_t>(cap, 1)) {}

    void push(LinePtr line) {
        emitted_ = true;
        if (lines_.size() == cap_) {
            // A pinned line is still being read: hold it, never reuse it.
            (lines_.front().get() == pinned_ ? held_ : spare_) = std::move(lines_.front());
            lines_.pop_front();
        }
        lines_.push_back(std::move(line));
    }
    void pin(const BufferLine* line) { pinned_ = line; }
    void unpin() {
        pinned_ = nullptr;
        held_.reset();
    }
    bool emitted() const { return emitted_; }
    BufferLine* last() { return lines_.empty() ? nullptr : lines_.back().get(); }
    LinePtr takeSpare() { return std::move(spare_); }
    std::deque<LinePtr>& lines() { return lines_; }

private:
    std::size_t cap_;
    std::deque<LinePtr> lines_;
    LinePtr spare_;
    const BufferLine* pinned_ = nullptr;
    LinePtr held_;
    bool emitted_ = false;
};

class LineBuilder {
public:
    LineBuilder(int width, LineSink& sink) : width_(width), sink_(sink) {}

    BufferLine& line() {
        if (!line_) line_ = fresh();
        return *line_;
    }
    int width() const { return width_; }
    int filled() const { return filled_; }
    void setFilled(int n) { filled_ = n; }

    void setBuffer(LinePtr line, int length) {
        line_ = std::move(line);
        filled_ = length;
    }
    LinePtr take(bool wrapped) {
        LinePtr out = line_ ? std::move(line_) : fresh();
        out->setIsWrapped(wrapped);
        filled_ = 0;
        return out;
    }
    bool hasLine() const { return line_ != nullptr; }

private:
    LinePtr fresh() {
        if (LinePtr spare = sink_.takeSpare()) {
            spare->reset(width_);
            return spare;
        }
        return std::make_unique<BufferLine>(width_);
    }

    int width_;
    LineSink& sink_;
    LinePtr line_;
    int filled_ = 0;
};

void moveAnchors(BufferLine& from, int lo, int hi, BufferLine& to, int shift) {
    std::vector<CellAnchor*> moving;
    for (CellAnchor* a : from.anchors())
        if (a->x() >= lo && a->x() <= hi) moving.push_back(a);
    for (CellAnchor* a : moving) a->reparent(to, a->x() + shift);
}

class LineReflow {
public:
    LineReflow(int oldWidth, int newWidth, LineSink& sink)
        : oldWidth_(oldWidth), newWidth_(newWidth), sink_(sink), builder_(newWidth, sink) {}

    void add(LinePtr line) {
        const int t = std::min(line->getTrimmedLength(oldWidth_), line->length());
        if (t == 0) {
            // An empty line keeps its place: what the builder holds came first.
            if (builder_.filled() > 0) sink_.push(builder_.take(sink_.emitted()));
            sink_.push(std::move(line));
            return;
        }
        if (!sink_.emitted() && builder_.filled() == 0) {
            BufferLine* first = line.get();
            if (newWidth_ < oldWidth_) {
                sink_.pin(first);
                sink_.push(std::move(line));
                if (t > newWidth_) {
                    const int s = first->getWidth(newWidth_ - 1) == 2 ? newWidth_ - 1 : newWidth_;
                    addPart(*first, s, t);
                }
                first->resize(newWidth_);
                // The cells past the new width now live on later lines; left in
                // the storage they would show again if the line grew back.
                first->clearStorage(newWidth_, first->storageCells());
                if (first->getWidth(newWidth_ - 1) == 2) first->setCellData(newWidth_ - 1, CellData{});
                sink_.unpin();
                return;
            } else {
                builder_.setBuffer(std::move(line), t);
                first->resize(newWidth_);
            }
            if (first->getWidth(newWidth_ - 1) == 2) first->setCellData(newWidth_ - 1, CellData{});
            return;
        }
        addPart(*line, 0, t);
    }

    void finish() {
        if (builder_.filled() > 0) {
            sink_.push(builder_.take(sink_.emitted()));
            return;
        }
        // Anchors past the end of text that filled its last line exactly
        // belong at the end of that line, not on a line never emitted.
        BufferLine* last = sink_.last();
        if (!builder_.hasLine() || !last) return;
        const std::vector<CellAnchor*> moving = builder_.line().anchors();
        for (CellAnchor* a : moving) a->reparent(*last, newWidth_);
    }

private:
    void addPart(BufferLine& line, int start, int end) {
        int remaining = end - start;
        while (remaining > 0) {
            const int space = newWidth_ - builder_.filled();
            int n;
            bool full;
            if (remaining < space) {
                n = remaining;
                full = false;
            } else {
                n = space;
                full = true;
                if (n > 0 && line.getWidth(start + n - 1) == 2) --n;
                // A wide character on a one-column screen: it goes on a line of
                // its own, cut, rather than never fitting anywhere.
                if (n == 0 && builder_.filled() == 0) n = 1;
            }
            BufferLine& target = builder_.line();
            moveAnchors(line, start, start + n, target, builder_.filled() - start);
            target.copyFrom(line, start, builder_.filled(), n);
            builder_.setFilled(builder_.filled() + n);
            if (full) sink_.push(builder_.take(sink_.emitted()));
            remaining -= n;
            start += n;
        }
        const auto& anchors = line.anchors();
        if (std::any_of(anchors.begin(), anchors.end(), [end](const CellAnchor* a) { return a->x() >= end; }))
            moveAnchors(line, end, INT32_MAX, builder_.line(), builder_.filled() - end);
    }

    int oldWidth_;
    int newWidth_;
    LineSink& sink_;
    LineBuilder builder_;
};

}  // namespace

std::vector<LinePtr> reflow(std::vector<LinePtr> lines, int oldWidth, int newWidth, int maxLines) {
    oldWidth = std::max(oldWidth, 1);
    newWidth = std::max(newWidth, 1);
    std::size_t budget = static_cast<std::size_t>(std::max(maxLines, 1));

    // Logical lines, newest first, so that building stops once the ring is full.
    std::vector<std::deque<LinePtr>> chunks;
    std::size_t end = lines.size();
    while (end > 0 && budget > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && lines[begin]->isWrapped()) --begin;
        LineSink sink(budget);
        LineReflow r(oldWidth, newWidth, sink);
        for (std::size_t i = begin; i < end; ++i) r.add(std::move(lines[i]));
        r.finish();
        budget -= std::min(budget, sink.lines().size());
        chunks.push_back(std::move(sink.lines()));
        end = begin;
    }

    std::vector<LinePtr> result;
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
        for (LinePtr& l : *it) {
            l->resize(newWidth);
            // Storage past the new width that holds nothing goes back: a
            // screen that was once wide does not keep its width in every line.
            if (newWidth < oldWidth) l->releaseUnusedStorage();
            result.push_back(std::move(l));
        }
    return result;
}

}  // namespace vk::terminal
