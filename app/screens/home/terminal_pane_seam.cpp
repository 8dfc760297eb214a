#include "screens/home/terminal_pane_seam.h"

#include <QtWidgets/QVBoxLayout>

#include "panes/grid_terminal_pane.h"

namespace vk::screens {
namespace {

class GridPaneView final : public PaneView {
public:
    GridPaneView(PaneSpec spec, QWidget* parent) : PaneView(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        pane_ = new panes::GridTerminalPane(
            {.settings = spec.settings,
             .cmd = spec.cmd,
             .name = spec.name,
             .cwd = spec.cwd,
             .sessionId = spec.sessionId,
             .accountId = spec.accountId,
             .isActive = spec.isActive,
             .paneLabel = spec.paneLabel,
             .paneFocused = spec.paneFocused,
             .onClosePane = spec.onClosePane,
             .onOpenFile = spec.onOpenFile,
             .onSessionChanged = spec.onSessionChanged,
             .linkAt = {}},
            this);
        layout->addWidget(pane_);
        setFocusProxy(pane_);
    }
    void setActive(bool active) override { pane_->setActive(active); }
    void setPaneFocused(bool focused) override { pane_->setPaneFocused(focused); }
    net::ConnState connectionState() const override { return pane_->connectionState(); }

private:
    panes::GridTerminalPane* pane_;
};

}  // namespace

std::unique_ptr<PaneView> buildPane(PaneSpec spec, QWidget* parent) {
    return std::make_unique<GridPaneView>(std::move(spec), parent);
}

}  // namespace vk::screens
