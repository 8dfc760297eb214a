#include "grid/grid_model.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "wire/cell_flags.h"

namespace vk::grid {
namespace {

constexpr std::int32_t kLengthProbe = std::numeric_limits<std::int32_t>::min();
// Requests whose answers never came (the server answers nothing while it
// holds no history) are forgotten past this many.
constexpr std::size_t kMaxPending = 256;

}  // namespace

GridModel::GridModel(QObject* parent) : QObject(parent) {}

void GridModel::apply(const wire::GridFrame& frame) {
    if (frame.kind == wire::FrameKind::History) {
        applyHistory(frame);
        return;
    }
    // A new epoch is a new screen and history: no picture of the old stays.
    const bool keep = pinned_ && frame.epoch == screen_.epoch();
    if (keep && !stale_) {
        pinnedScreen_ = screen_.screen();
        stale_ = true;
    }
    screen_.apply(frame);
    if (keep) {
        ++generation_;
    } else {
        stale_ = false;
        pinnedScreen_.clear();
        newGeneration();
        if (frame.kind == wire::FrameKind::Full && expectedLines_) historyLines_ = expectedLines_;
    }
    expectedLines_.reset();
    ++revision_;
    emit changed();
}

void GridModel::setPinned(bool pinned) {
    pinned_ = pinned;
    if (!pinned_) release();
}

void GridModel::release() {
    if (!stale_) return;
    stale_ = false;
    pinnedScreen_.clear();
    newGeneration();
    ++revision_;
    emit changed();
}

void GridModel::resizeViewport(int columns, int rows) {
    const auto clamp = [](int v, int max) { return static_cast<std::uint16_t>(std::clamp(v, 0, max)); };
    const std::uint64_t before = screen_.revision();
    screen_.resize_viewport(clamp(columns, wire::GridModel::kMaxColumns), clamp(rows, wire::GridModel::kMaxRows));
    if (screen_.revision() == before) return;
    ++revision_;
    emit changed();
}

const GridLine* GridModel::historyLine(std::int32_t line) const {
    const auto it = history_.find(line);
    return it == history_.end() ? nullptr : &it->second;
}

std::optional<std::int32_t> GridModel::oldestHistory() const {
    if (history_.empty()) return std::nullopt;
    return history_.begin()->first;
}

const GridLine* GridModel::line(std::int32_t line) const {
    if (line < 0) return historyLine(line);
    const auto& lines = stale_ ? pinnedScreen_ : screen_.screen();
    return static_cast<std::size_t>(line) < lines.size() ? &lines[static_cast<std::size_t>(line)] : nullptr;
}

QString GridModel::textBetween(std::int32_t startLine, int startColumn, std::int32_t endLine, int endColumn) const {
    std::string out;
    for (std::int64_t n = startLine; n <= endLine; ++n) {
        if (n > startLine) out += '\n';
        const GridLine* l = line(static_cast<std::int32_t>(n));
        if (!l) continue;
        const int from = n == startLine ? std::max(startColumn, 0) : 0;
        const int to = n == endLine ? endColumn : static_cast<int>(l->cells.size()) - 1;
        const std::size_t begin = out.size();
        for (int c = from; c <= to && c < static_cast<int>(l->cells.size()); ++c) {
            const GridCell& cell = l->cells[static_cast<std::size_t>(c)];
            // The second half of a wide character, and the room left where
            // one did not fit, are no characters of their own.
            if (cell.attr.flags & (wire::CellFlags::WideCharSpacer | wire::CellFlags::LeadingWideCharSpacer)) continue;
            out += cell.text;
        }
        const std::size_t kept = out.find_last_not_of(' ');
        out.resize(kept == std::string::npos || kept < begin ? begin : kept + 1);
    }
    return QString::fromStdString(out);
}

void GridModel::expectHistoryLines(std::int64_t count) {
    expectedLines_ = static_cast<int>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::int32_t>::max()));
}

int GridModel::blockOf(std::int32_t line) { return static_cast<int>((-static_cast<std::int64_t>(line) - 1) / kHistoryBlock); }

std::vector<HistoryRequest> GridModel::requestHistory(std::int32_t first, std::int32_t last) {
    std::vector<HistoryRequest> out;
    focus_ = std::min(first, std::int32_t{-1});
    // The server would answer in its numbers of now, which the picture's
    // are not.
    if (stale_) return out;
    last = std::min(last, std::int32_t{-1});
    if (historyLines_) first = std::max<std::int64_t>(first, -static_cast<std::int64_t>(*historyLines_));
    if (first > last) return out;
    const auto send = [&](HistoryRequest r) {
        out.push_back(r);
        pending_.push_back({generation_, r});
        if (pending_.size() > kMaxPending) pending_.pop_front();
    };
    if (!historyLines_ && !lengthAsked_) {
        lengthAsked_ = true;
        send({kLengthProbe, 1});
    }
    // Nearest the screen first: that is what the view shows first.
    for (int b = blockOf(last); b <= blockOf(first); ++b) {
        if (!requestedBlocks_.insert(b).second) continue;
        send({static_cast<std::int32_t>(-static_cast<std::int64_t>(kHistoryBlock) * (b + 1)), kHistoryBlock});
    }
    return out;
}

// The server starts an answer at the request's line held to [-history, -1]
// and sends up to the requested count of lines from there.
bool GridModel::answers(const HistoryRequest& r, const wire::GridFrame& frame) {
    const std::int64_t base = frame.base_line;
    if (base > -1) return false;
    if (r.fromLine >= -1 ? base != -1 : base < r.fromLine) return false;
    return static_cast<std::int64_t>(frame.rows.size()) == std::min<std::int64_t>(-base, r.lines);
}

void GridModel::applyHistory(const wire::GridFrame& frame) {
    std::optional<Pending> matched;
    while (!pending_.empty()) {
        const Pending p = pending_.front();
        pending_.pop_front();
        // A request this answer does not fit went unanswered.
        if (answers(p.request, frame)) {
            matched = p;
            break;
        }
    }
    if (!matched) return;
    if (matched->generation != generation_ && stale_ && placeByText(frame)) return;
    if (matched->generation != generation_) {
        // Sent before the screen last changed. Should it have been one of
        // this generation's requests that an unanswered older one stood in
        // for, those are asked for again.
        bool reopened = false;
        for (const Pending& p : pending_) {
            if (p.generation != generation_ || !answers(p.request, frame)) continue;
            if (p.request.fromLine == kLengthProbe)
                reopened |= std::exchange(lengthAsked_, false);
            else
                reopened |= requestedBlocks_.erase(blockOf(p.request.fromLine)) > 0;
        }
        if (reopened) {
            ++revision_;
            emit changed();
        }
        return;
    }
    const std::int64_t base = frame.base_line;
    // An answer that starts below the line asked for starts at the oldest.
    if (base > matched->request.fromLine) historyLines_ = static_cast<int>(-base);
    const std::int64_t end = std::min<std::int64_t>(base + static_cast<std::int64_t>(frame.rows.size()), 0);
    const std::size_t columns = static_cast<std::size_t>(screen_.columns());
    for (const wire::GridRow& row : frame.rows) {
        if (row.index >= static_cast<std::uint64_t>(end - base)) continue;
        const auto lineNo = static_cast<std::int32_t>(base + static_cast<std::int64_t>(row.index));
        GridLine built = wire::build_line(frame, row, columns);
        auto [it, inserted] = history_.try_emplace(lineNo);
        if (!inserted) historyCells_ -= it->second.cells.size();
        historyCells_ += built.cells.size();
        it->second = std::move(built);
    }
    evictFarFrom(focus_);
    ++revision_;
    emit changed();
}

bool GridModel::placeByText(const wire::GridFrame& frame) {
    // Numbered by the server after more output than the picture shows: the
    // answer's line n is the picture's line n + shift for the smallest shift
    // at which every line both hold reads the same, some of them text.
    const std::size_t columns = static_cast<std::size_t>(screen_.columns());
    std::vector<std::pair<std::int64_t, GridLine>> lines;
    for (const wire::GridRow& row : frame.rows)
        lines.emplace_back(static_cast<std::int64_t>(frame.base_line) + static_cast<std::int64_t>(row.index),
                           wire::build_line(frame, row, columns));
    const auto shown = [&](std::int64_t n) -> const GridLine* {
        if (n >= 0) return n < static_cast<std::int64_t>(pinnedScreen_.size()) ? &pinnedScreen_[n] : nullptr;
        return historyLine(static_cast<std::int32_t>(n));
    };
    for (std::int64_t shift = 0; shift <= kPlaceShift; ++shift) {
        int said = 0;
        bool same = true;
        for (const auto& [n, line] : lines) {
            const GridLine* held = shown(n + shift);
            if (!held) continue;
            if (!(*held == line)) {
                same = false;
                break;
            }
            if (line.text().find_first_not_of(' ') != std::string::npos) ++said;
        }
        if (!same || said < 2) continue;
        for (auto& [n, line] : lines) {
            const std::int64_t at = n + shift;
            if (at >= 0 || at < std::numeric_limits<std::int32_t>::min() || historyLine(static_cast<std::int32_t>(at)))
                continue;
            historyCells_ += line.cells.size();
            history_.emplace(static_cast<std::int32_t>(at), std::move(line));
        }
        evictFarFrom(focus_);
        ++revision_;
        emit changed();
        return true;
    }
    return false;
}

void GridModel::newGeneration() {
    ++generation_;
    history_.clear();
    historyCells_ = 0;
    historyLines_.reset();
    requestedBlocks_.clear();
    lengthAsked_ = false;
}

void GridModel::evictFarFrom(std::int32_t focus) {
    while (historyCells_ > kHistoryCellBudget && !history_.empty()) {
        auto oldest = history_.begin();
        auto newest = std::prev(history_.end());
        const std::int64_t up = static_cast<std::int64_t>(focus) - oldest->first;
        const std::int64_t down = static_cast<std::int64_t>(newest->first) - focus;
        const auto victim = up >= down ? oldest : newest;
        requestedBlocks_.erase(blockOf(victim->first));
        historyCells_ -= victim->second.cells.size();
        history_.erase(victim);
    }
}

}  // namespace vk::grid
