#pragma once

#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vk::test {

// A stand-in for `codex app-server --stdio`, written as a shell script. In the
// folder named by CODEX_HOME it leaves its pid, environment, working folder,
// arguments and every line it was sent ("received"), and it answers each
// request id with the lines given.
struct FakeCodex {
    std::string before;                               // runs first
    std::map<int, std::vector<std::string>> replies;  // request id -> lines ("!" and a command: run it)
    std::string per_reply;                            // runs before each reply
};

inline void install_fake_codex(const std::string& bin_folder, const FakeCodex& f) {
    std::ostringstream s;
    s << "#!/bin/sh\n"
      << "d=\"$CODEX_HOME\"\n"
      << "echo $$ > \"$d/pid\"\n"
      << "env > \"$d/env\"\n"
      << "pwd > \"$d/cwd\"\n"
      << "echo \"$@\" > \"$d/args\"\n"
      << f.before << "\n"
      << "while IFS= read -r line; do\n"
      << "  printf '%s\\n' \"$line\" >> \"$d/received\"\n"
      << "  case \"$line\" in\n";
    for (const auto& [rid, lines] : f.replies) {
        s << "    '{\"id\":" << rid << ",'*) " << f.per_reply << "\n";
        for (const auto& l : lines) {
            if (l.starts_with("!"))
                s << "      " << l.substr(1) << "\n";
            else
                s << "      printf '%s\\n' '" << l << "'\n";
        }
        s << "      ;;\n";
    }
    s << "  esac\n"
      << "done\n";
    std::string path = bin_folder + "/codex";
    write_text(path, s.str());
    ::chmod(path.c_str(), 0755);
}

inline const std::string kCodexInit = R"({"id":1,"result":{"userAgent":"x"}})";
inline const std::string kCodexChatgpt = R"({"id":2,"result":{"account":{"type":"chatgpt","email":"a@b"}}})";

}  // namespace vk::test
