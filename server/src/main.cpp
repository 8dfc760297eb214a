/*
 * Starts the server, or runs one of two short helper modes that record a file for an account tool
 * and exit. A server start takes the data lock before it reads the stores and binds the port
 * before it restores sessions. It then fills the router from the shared state and arms the signal
 * wait before accepting begins. The main thread stays in the pool until a signal drains the
 * listener. After that the writer pool is stopped, the sessions are killed and the process exits
 * without unwinding.
 */
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include "accounts/claude_hook.h"
#include "accounts/statusline.h"
#include "app_state.h"
#include "base/data_lock.h"
#include "base/env.h"
#include "base/fs.h"
#include "base/io_pool.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/open_files.h"
#include "base/process.h"
#include "config/config.h"
#include "housekeeping.h"
#include "http/server.h"
#include "routes.h"
#include "session/restore.h"

namespace {

using namespace vk;

// The variable wins over the default path. With it unset and HOME=/home/u, "projects.json" gives
// /home/u/.velkaro/projects.json; without HOME the path starts at the current directory.
std::string data_file(const char* variable, const char* name) {
    if (auto v = env::get(variable)) return *v;
    std::string home = env::get("HOME").value_or(".");
    return home + "/.velkaro/" + name;
}

// Returns only when the start fails, with 1: the data lock, the bind or the listener's address. A
// run that gets past those ends in _Exit at the bottom.
int serve(const std::vector<std::string>& args) {
    // Before any thread starts: each one inherits SIGCHLD blocked.
    Status adopted = process::adopt_orphans();
    memory::tune_allocator();
    open_files::raise_limit();
    log::init_from_env();
    // Reported only here because the adoption has to come before the log is set up.
    if (!adopted) log::warn("server", "orphans of sessions cannot be adopted", {{"error", adopted.error().text()}});
    Config config = Config::parse(args);
    auto token = config.resolved_token();
    auto auth_token = std::make_shared<const std::string>(token.text);
    // The first flag is set for every mode but Off, the second for Lazy alone, so Lazy gives true,
    // true and Off gives false, false.
    session::GridSettings grid{config.grid_mode != GridMode::Off, config.grid_mode == GridMode::Lazy,
                               static_cast<std::size_t>(config.grid_history_lines)};
    std::string shell = config.resolved_shell();
    auto registry = std::make_shared<session::SessionRegistry>(static_cast<std::size_t>(config.max_sessions), shell,
                                                               static_cast<std::size_t>(config.scrollback_bytes), grid);

    std::string projects_path = data_file("VELKARO_PROJECTS_FILE", "projects.json");
    std::string sessions_path = data_file("VELKARO_SESSIONS_FILE", "sessions.json");
    std::string chats_path = data_file("VELKARO_CHATS_FILE", "chats.json");
    // Before any data file is read, and held until the process ends.
    auto data_lock = DataLock::take({projects_path, sessions_path, chats_path});
    if (!data_lock) {
        std::cerr << "Error: " << data_lock.error().text() << std::endl;
        return 1;
    }

    auto project_store = std::make_shared<projects::SharedStore>();
    project_store->store = projects::Store::load(projects_path);
    log::info("server", "プロジェクトを読み込みました",
              {{"path", projects_path}, {"count", std::to_string(project_store->store.size())}});

    fs::remove_stale_temps({projects_path, sessions_path, chats_path});
    auto session_store = std::make_shared<session::SharedSessionStore>();
    session_store->store = session::SessionStore::load(sessions_path);

    // hardware_concurrency may return 0 when the count is unknown, so 0 or 1 becomes 2 while 8
    // stays 8. The writer pool below gets the same size.
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
    IoPool pool(threads);
    boost::asio::io_context& io = pool.main();
    // Listening first: a restore that starts agents must not race another
    // server for the port and then lose, leaving sessions nobody can reach.
    auto router = std::make_shared<http::Router>();
    // The router is still empty: its handlers need the state built further down. The server shares
    // this object, so it has to be filled in place, and before start() lets a request in.
    auto bound = http::HttpServer::bind(pool, config.bind, router, auth_token);
    if (!bound) {
        std::cerr << "Error: " << bound.error().text() << std::endl;
        return 1;
    }
    auto server = *bound;
    auto address = server->local_address();
    if (!address) {
        std::cerr << "Error: " << address.error().text() << std::endl;
        return 1;
    }
    data_lock->announce(*address);

    if (!config.no_restore) {
        std::size_t count = session::restore::restore(*registry, session_store->store);
        if (count > 0) log::info("server", "前回のセッションを立て直しました", {{"count", std::to_string(count)}});
    }
    {
        // The list is written back with no_restore set too. A failed save does not stop the start.
        std::lock_guard lock(session_store->mutex);
        log::warn_if_unsaved("server", sessions_path, session_store->save(sessions_path));
        log::info("server", "セッションを読み込みました",
                  {{"path", sessions_path}, {"count", std::to_string(session_store->store.sessions.size())}});
    }
    session::restore::follow_restored(*registry, session_store, sessions_path);

    // The last member is a second pool, separate from the one that serves connections, so it can
    // be stopped after that one has finished.
    AppState state{registry,
                   auth_token,
                   project_store,
                   std::make_shared<const std::string>(projects_path),
                   session_store,
                   std::make_shared<const std::string>(sessions_path),
                   chat::ChatLogs::load(chats_path),
                   std::make_shared<chat::ChatLocks>(),
                   std::make_shared<IoPool>(threads)};
    auto shutting_down = std::make_shared<std::atomic<bool>>(false);
    start_housekeeping(io, state, shutting_down);
    *router = std::move(*build_router(state));

    // Caught before anyone is told where the server listens: a stop that
    // follows the banner at once must still shut down in order, not find the
    // default action that ends the process on the spot.
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    std::atomic<bool> drained{false};
    // The captured locals stay valid because serve does not leave its frame once the pool runs.
    // The wait is armed once: a second signal during the drain is still caught by the set, but
    // starts nothing.
    signals.async_wait([&](const boost::system::error_code& ec, int) {
        // An error means the wait was cancelled, not that a signal came.
        if (ec) return;
        log::info("server", "shutdown signal received");
        // The pool is stopped in the callback, not right after the call, since the requests still
        // being served need it to finish.
        server->shutdown([&] {
            drained = true;
            pool.stop();
        });
    });

    std::cout << "velkaro server listening on http://" << *address << "\n"
              << "  websocket : ws://" << *address << "/ws\n"
              << "  sessions  : http://" << *address << "/sessions\n";
    // A generated token is printed so that clients can be given it; a configured one is not
    // echoed.
    if (token.generated)
        std::cout << "  token     : " << token.text << "   (生成しました。--token か VELKARO_TOKEN で固定できます)\n";
    else
        std::cout << "  token     : (設定値を使用)\n";
    std::cout << std::flush;

    server->start();
    // Needs a thread of its own, as the main thread is taken by pool.run() on the next line.
    std::thread writers([&] { state.writers->run(); });
    pool.run();
    state.writers->stop();
    writers.join();

    {
        // Whoever holds this mutex finishes before the flag turns, and code that tests the flag
        // under it cannot see it change midway.
        std::lock_guard lock(session_store->mutex);
        shutting_down->store(true);
    }
    registry->kill_all();
    log::info("server", "shutdown complete");
    // Upgraded connections and their tasks end with the process.
    std::cout << std::flush;
    // _Exit runs no destructors and flushes no streams, hence the flush above. Locals such as the
    // server and the pools are never torn down.
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The helper modes are handled before serve, so they take neither the data lock nor the port.
    // They exit with 0 even when the argument is missing or the recording fails.
    if (!args.empty() && args[0] == "--account-statusline") {
        if (args.size() >= 2) (void)vk::accounts::record_claude_statusline(args[1]);
        return 0;
    }
    if (!args.empty() && args[0] == "--claude-session-start") {
        if (args.size() >= 2) (void)vk::accounts::record_claude_session_start(args[1]);
        return 0;
    }
    // A peer that goes away must end only its own write, not the server.
    ::signal(SIGPIPE, SIG_IGN);
    return serve(args);
}
