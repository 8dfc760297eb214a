#pragma once

#include "widgets/confirm_dialog.h"

namespace vk::screens {

// Asks before a running session is stopped: "Stop session" with the
// session's name and the warning that running work is lost; "Cancel" or
// dismissing answers no (rejected), "Stop" yes (accepted).
class StopSessionDialog : public widgets::ConfirmDialog {
public:
    StopSessionDialog(const QString& sessionName, QWidget* parent);

    QPushButton* stopButton() const { return confirmButton(); }
};

}  // namespace vk::screens
