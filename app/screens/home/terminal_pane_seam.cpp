/*
 * Puts the terminal pane that buildTerminalPane makes behind the PaneView interface: buildPane
 * hands the paneConfig to a wrapper widget, which builds the pane, fills itself with it and passes
 * later calls straight on to it.
 */
#include "screens/home/terminal_pane_seam.h"

#include <utility>

#include <QtWidgets/QVBoxLayout>

#include "panes/build_terminal_pane.h"

namespace vk::screens {
namespace {

// The terminal pane the settings choose (raw or grid), as the home window
// sees it.
class TerminalPaneView final : public PaneView {
public:
    TerminalPaneView(panes::PaneConfig paneConfig, QWidget* parent) : PaneView(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The wrapper becomes the pane's Qt parent and deletes it along with itself, so release()
        // gives up the unique_ptr and pane_ stays a plain pointer that must not be deleted here.
        pane_ = panes::buildTerminalPane(std::move(paneConfig), this).release();
        layout->addWidget(pane_);
    }
    void setActive(bool active) override { pane_->setActive(active); }
    void setPaneFocused(bool focused) override { pane_->setPaneFocused(focused); }
    void applySettings(const config::AppConfig& settings) override { pane_->applySettings(settings); }
    void setPaneHeader(const QString& label, std::function<void()> onClose) override {
        pane_->setPaneHeader(label, std::move(onClose));
    }
    net::ConnState connectionState() const override { return pane_->connectionState(); }

private:
    panes::TerminalPaneBase* pane_;
};

}  // namespace

std::unique_ptr<PaneView> buildPane(panes::PaneConfig paneConfig, QWidget* parent) {
    return std::make_unique<TerminalPaneView>(std::move(paneConfig), parent);
}

}  // namespace vk::screens
