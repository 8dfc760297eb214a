#pragma once

#include <memory>
#include <optional>

#include <QtCore/QObject>

#include "terminal/core/buffer_range.h"

namespace vk::terminal {
class CellAnchor;
}

namespace vk::terminal::view {

// Every selection is line-wise: from a start cell to an end cell in reading
// order, whole lines between.
enum class SelectionMode { line };

// Pointer input the view forwards to the program as mouse reports.
enum class PointerInput { tap };

// The selection of a terminal view. Its anchors follow their lines through
// scrolling and reflow; once a line leaves the buffer the selection is gone.
class TerminalController : public QObject {
    Q_OBJECT

public:
    explicit TerminalController(QObject* parent = nullptr);
    ~TerminalController() override;

    // From the base's cell to the extent's cell, in the order they were set;
    // none unless both anchors are still on their lines.
    std::optional<BufferRangeLine> selection() const;
    SelectionMode selectionMode() const { return mode_; }

    void setSelection(std::shared_ptr<CellAnchor> base, std::shared_ptr<CellAnchor> extent,
                      std::optional<SelectionMode> mode = std::nullopt);
    void clearSelection();

    bool shouldSendPointerInput(PointerInput input) const { return input == PointerInput::tap; }

Q_SIGNALS:
    void changed();

private:
    void disposeAnchors();

    std::shared_ptr<CellAnchor> base_;
    std::shared_ptr<CellAnchor> extent_;
    SelectionMode mode_ = SelectionMode::line;
};

}  // namespace vk::terminal::view
