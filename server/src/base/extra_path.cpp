/*
 * Lists extra program folders, those under HOME first; they are left out when env::get gives no
 * HOME.
 */
#include "base/extra_path.h"

#include "base/env.h"

namespace vk {

std::vector<std::string> default_extra_path() {
    std::vector<std::string> out;
    if (auto home = env::get("HOME")) {
        out.push_back(*home + "/.local/bin");
        out.push_back(*home + "/.bun/bin");
        out.push_back(*home + "/.cargo/bin");
    }
    out.push_back("/opt/homebrew/bin");
    out.push_back("/usr/local/bin");
    return out;
}

}  // namespace vk
