#pragma once

#include <string>
#include <vector>

namespace vk {

// Folders put on the PATH of child processes, whether or not they exist:
// with HOME, its .local/bin, .bun/bin and .cargo/bin; then /opt/homebrew/bin
// and /usr/local/bin.
std::vector<std::string> default_extra_path();

}  // namespace vk
