/*
 * Keeps a selection as two shared anchors and gives it as a range only while both are attached to
 * their lines. Replacing, clearing and destruction dispose the held anchors first; replacing and
 * clearing then emit changed().
 */
#include "terminal/view/terminal_controller.h"

#include "terminal/core/buffer_line.h"

namespace vk::terminal::view {

TerminalController::TerminalController(QObject* parent) : QObject(parent) {}

TerminalController::~TerminalController() { disposeAnchors(); }

std::optional<BufferRangeLine> TerminalController::selection() const {
    if (!base_ || !extent_ || !base_->attached() || !extent_->attached()) return std::nullopt;
    return BufferRangeLine{base_->offset(), extent_->offset()};
}

void TerminalController::setSelection(std::shared_ptr<CellAnchor> base, std::shared_ptr<CellAnchor> extent,
                                      std::optional<SelectionMode> mode) {
    // The old anchors are disposed before the new ones are stored, so passing in one already held
    // here would store it disposed.
    disposeAnchors();
    base_ = std::move(base);
    extent_ = std::move(extent);
    if (mode) mode_ = *mode;
    Q_EMIT changed();
}

void TerminalController::clearSelection() {
    disposeAnchors();
    Q_EMIT changed();
}

void TerminalController::disposeAnchors() {
    if (base_) base_->dispose();
    if (extent_) extent_->dispose();
    base_.reset();
    extent_.reset();
}

}  // namespace vk::terminal::view
