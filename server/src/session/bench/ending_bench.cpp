// What ending many sessions at once costs: N sessions, each a program with a
// child of its own, ended together as a server stop ends them. Prints the
// stop's wall time and the CPU time the process spent meanwhile.
//
//   vk_ending_bench [sessions] [holds|quits]
//
// "holds": the program and its child ignore the hangup, so every ending
// runs its whole grace and then kills. "quits": both end at the hangup.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "session/pty_session.h"
#include "session/registry.h"

namespace {

using namespace vk::session;

double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Each session's output once it shows the program is ready.
bool ready(const PtySession& s) { return s.snapshot_since(0).bytes.find("ready") != std::string::npos; }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t sessions = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
    const bool holds = argc <= 2 || std::string(argv[2]) != "quits";
    const std::string script = std::string(holds ? "trap '' HUP; " : "") + "sleep 1000 & echo ready; wait";
    SessionRegistry registry(sessions + 1, "/bin/sh", 1 << 16, GridSettings{false, false, 0});
    std::vector<std::shared_ptr<PtySession>> made;
    for (std::size_t i = 0; i < sessions; ++i) {
        CreateParams p;
        p.cmd = std::vector<std::string>{"/bin/sh", "-c", script};
        auto s = registry.create(std::move(p));
        if (!s) {
            std::fprintf(stderr, "create: %s\n", s.error().text().c_str());
            return 1;
        }
        made.push_back(*s);
    }
    for (const auto& s : made)
        while (!ready(*s)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    made.clear();
    const double cpu_before = cpu_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    registry.kill_all();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    std::printf("sessions=%zu mode=%s stop_wall_s=%.3f stop_cpu_s=%.3f\n", sessions, holds ? "holds" : "quits", wall,
                cpu_seconds() - cpu_before);
    return 0;
}
