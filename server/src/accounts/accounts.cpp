#include "accounts/accounts.h"

namespace vk::accounts {

std::string accounts_root() { return {}; }
Result<std::string> directory(const std::string&) { return Error("アカウント ID が不正です"); }
Result<Account> get(const std::string&) { return Error("アカウント ID が不正です"); }
Result<std::vector<std::pair<std::string, std::string>>> environment(const std::string&, const std::string&) {
    return Error("アカウント ID が不正です");
}
Result<std::string> claude_statusline_settings(const std::string&) { return Error("アカウント ID が不正です"); }

}  // namespace vk::accounts
