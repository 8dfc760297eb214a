#pragma once

#include <memory>

#include "shell/root_widget.h"

class QSettings;

namespace vk::shell {

// The shell's own store: the window frame lives here, apart from the
// client's preferences ("velkaro/shell.conf" under the platform's
// configuration folder).
std::unique_ptr<QSettings> openShellStore();

// The program: the application, its window hosting the root that createRoot
// makes, and the event loop until the application ends. Returns its exit
// status.
int runShell(int argc, char** argv, const RootFactory& createRoot);

}  // namespace vk::shell
