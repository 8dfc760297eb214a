#include "accounts/statusline.h"

namespace vk::accounts {

Status record_claude_statusline(const std::string&) { return Error("not available"); }

}  // namespace vk::accounts
