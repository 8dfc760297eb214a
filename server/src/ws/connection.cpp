#include "ws/connection.h"

#include <boost/asio/this_coro.hpp>

#include "base/blocking.h"
#include "base/channels/async.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/os_error.h"
#include "protocol/bounded_text.h"
#include "session/input.h"
#include "session/pty_session.h"
#include "session/restore.h"
#include "wire/control_messages.h"
#include "ws/grid_attach.h"
#include "ws/raw_attach.h"
#include "ws/resizes.h"

namespace vk::ws {

namespace asio = boost::asio;
using protocol::ClientMsg;
using protocol::ServerMsg;
using session::PtySession;

namespace {

// Error messages may quote what the client sent (a session id, a program
// name); none of ours is longer than this.
constexpr std::size_t kMaxErrorMessage = 1024;

// The most one block of the session's input queue holds.
constexpr std::size_t kMaxInputBlock = 65536;

ServerMsg error_reply(std::string_view code, std::string_view message) {
    return ServerMsg::Error{std::string(code), protocol::bounded_text(message, kMaxErrorMessage)};
}

std::string requested_mode(const std::optional<std::string>& mode) { return mode ? *mode : std::string(wire::kModeRaw); }

// A session that can have no grid is served raw, without an error.
bool wants_grid(const std::optional<std::string>& mode, const PtySession& s) {
    return mode && *mode == wire::kModeGrid && s.grid_enabled();
}

// Both sides given: as given; otherwise nothing, and the session keeps the
// size it has when the attachment starts. Read here instead, the size could
// be an older one by then: another client's resize applied in between would
// be undone, and its screen would get frames of a size it no longer has.
std::optional<session::TermSize> attach_size(std::optional<std::uint16_t> cols, std::optional<std::uint16_t> rows) {
    if (cols && rows) return session::TermSize{*cols, *rows};
    return std::nullopt;
}

}  // namespace

asio::awaitable<void> send(const ServerMsg& message, OutSender& out) {
    Outgoing o = Outgoing::text(message.to_text());
    co_await channels::async_send(out, o);
}

std::vector<std::string> offered_features(const RouteState& state) {
    if (state.registry && state.registry->grid_settings().enabled)
        return {std::string(wire::kModeRaw), std::string(wire::kModeGrid)};
    return {std::string(wire::kModeRaw)};
}

Connection::Connection(RouteState state, Lang lang, OutSender out, std::shared_ptr<SocketGate> gate)
    : state_(std::move(state)), lang_(lang), out_(std::move(out)), gate_(std::move(gate)) {}

Connection::~Connection() { close(); }

asio::awaitable<void> Connection::start() {
    ServerMsg welcome = ServerMsg::Welcome{wire::kProtocolVersion, std::string(wire::kServerName), offered_features(state_)};
    co_await send(welcome, out_);
}

asio::awaitable<void> Connection::on_text(const std::string& text) {
    Result<ClientMsg> msg = ClientMsg::parse(text);
    if (!msg) {
        ServerMsg refusal = ServerMsg::Error{std::string(wire::error_code::kBadMessage), msg.error().outermost()};
        co_await send(refusal, out_);
        co_return;
    }
    co_await dispatch(*msg);
}

asio::awaitable<void> Connection::on_binary(std::string& bytes) {
    // Waiting here for room in the session's input queue holds back the next
    // client message too, so keystrokes are never reordered.
    std::shared_ptr<PtySession> target = attached();
    if (!target) co_return;
    co_await settle_resizes();
    if (bytes.size() <= kMaxInputBlock) {
        co_await session::write_input(*target, bytes);
        co_return;
    }
    // A big paste goes in blocks, so the session's queue of 256 blocks holds
    // megabytes, not gigabytes, while the program is slow to read.
    for (std::size_t at = 0; at < bytes.size(); at += kMaxInputBlock) {
        std::string block = bytes.substr(at, kMaxInputBlock);
        co_await session::write_input(*target, block);
    }
}

asio::awaitable<void> Connection::dispatch(ClientMsg& msg) {
    // Resizes pile up behind the one being applied, and a ping is answered
    // at once; everything else comes after the sizes asked for before it.
    if (auto* m = std::get_if<ClientMsg::Resize>(&msg.kind)) {
        if (std::shared_ptr<PtySession> target = attached()) {
            if (!resizes_) resizes_ = std::make_unique<Resizes>(co_await asio::this_coro::executor);
            resizes_->request(std::move(target), m->cols, m->rows);
        }
        co_return;
    }
    if (!std::holds_alternative<ClientMsg::Ping>(msg.kind)) co_await settle_resizes();
    if (auto* m = std::get_if<ClientMsg::Create>(&msg.kind)) {
        co_await create(*m);
    } else if (auto* m = std::get_if<ClientMsg::Attach>(&msg.kind)) {
        co_await attach(*m);
    } else if (std::holds_alternative<ClientMsg::ScrollbackRequest>(msg.kind) ||
               std::holds_alternative<ClientMsg::Search>(msg.kind) ||
               std::holds_alternative<ClientMsg::CopyRange>(msg.kind)) {
        std::shared_ptr<PtySession> target = attached();
        co_await answer_grid_request(target, msg, lang_, out_);
    } else if (std::holds_alternative<ClientMsg::Detach>(msg.kind)) {
        attachment_.reset();
    } else if (auto* m = std::get_if<ClientMsg::Kill>(&msg.kind)) {
        co_await kill(m->session_id);
    } else if (auto* m = std::get_if<ClientMsg::Ping>(&msg.kind)) {
        ServerMsg pong = ServerMsg::Pong{m->ts};
        co_await send(pong, out_);
    }
}

asio::awaitable<void> Connection::create(ClientMsg::Create& m) {
    session::CreateParams params;
    params.account_id = m.account_id;
    params.cwd = m.cwd;
    params.cmd = m.cmd;
    params.name = m.name;
    params.cols = m.cols;
    params.rows = m.rows;
    params.held = true;

    // Spawning and saving the records touch the file system: off the threads
    // that stream sessions. The record is on disk before any output is sent.
    RouteState state = state_;
    struct Made {
        Result<std::shared_ptr<PtySession>> session;
        Status saved;
    };
    auto job = [state, params] {
        Status saved;
        auto session = session::restore::create_recorded(*state.registry, state.session_store, *state.sessions_path,
                                                         params, &saved);
        return Made{std::move(session), std::move(saved)};
    };
    Made made = co_await run_blocking(job);
    Result<std::shared_ptr<PtySession>>& created = made.session;
    if (!created) {
        ServerMsg failed = error_reply(wire::error_code::kSpawnFailed, created.error().outermost());
        co_await send(failed, out_);
        co_return;
    }
    std::shared_ptr<PtySession> s = *created;
    // Output flows once this connection has subscribed, or as it leaves here
    // without having done so.
    struct Release {
        PtySession& session;
        ~Release() { session.release_output(); }
    } release{*s};
    log::info("server::ws", "attach (create)",
              {{"requested", requested_mode(m.mode)}, {"grid_enabled", s->grid_enabled() ? "true" : "false"}});
    co_await attach_to(s, wants_grid(m.mode, *s), 0, session::TermSize{m.cols, m.rows}, m.grid_scroll.value_or(false));
    log::info("server::ws", "session created and attached", {{"session", s->id().hyphenated()}});
    // The session runs all the same; the client is told, after `attached`,
    // that a restart would lose it.
    if (!made.saved) {
        ServerMsg unsaved = protocol::session_unsaved_notice(lang_, reply_text(made.saved.error()));
        co_await send(unsaved, out_);
    }
}

asio::awaitable<void> Connection::attach(ClientMsg::Attach& m) {
    std::optional<session::SessionId> id = session::SessionId::parse(m.session_id);
    if (!id) {
        ServerMsg refusal = error_reply(wire::error_code::kBadSessionId, m.session_id);
        co_await send(refusal, out_);
        co_return;
    }
    std::shared_ptr<PtySession> s = state_.registry->get(*id);
    if (!s) {
        ServerMsg refusal = error_reply(wire::error_code::kUnknownSession, id->hyphenated());
        co_await send(refusal, out_);
        co_return;
    }
    log::info("server::ws", "attach",
              {{"requested", requested_mode(m.mode)}, {"grid_enabled", s->grid_enabled() ? "true" : "false"}});
    co_await attach_to(s, wants_grid(m.mode, *s), m.since_seq, attach_size(m.cols, m.rows),
                       m.grid_scroll.value_or(false));
}

asio::awaitable<void> Connection::attach_to(const std::shared_ptr<PtySession>& session, bool grid, std::uint64_t since,
                                            std::optional<session::TermSize> size, bool scroll) {
    if (attachment_) attachment_->stop();
    std::unique_ptr<Attachment> next;
    if (grid)
        next = co_await attach_grid(session, size, scroll, lang_, out_, gate_);
    else
        next = co_await attach_raw(session, since, size, out_, gate_);
    if (next) attachment_ = std::move(next);
}

asio::awaitable<void> Connection::kill(const std::string& session_id) {
    std::optional<session::SessionId> id = session::SessionId::parse(session_id);
    if (!id) co_return;
    // The record is dropped from the sessions file first: blocking work.
    RouteState state = state_;
    session::SessionId target = *id;
    auto job = [state, target] {
        session::restore::kill_recorded(*state.registry, *state.session_store, *state.sessions_path, target);
    };
    co_await run_blocking(job);
}

asio::awaitable<void> Connection::settle_resizes() {
    if (resizes_) co_await resizes_->settle();
}

std::shared_ptr<PtySession> Connection::attached() const { return attachment_ ? attachment_->session() : nullptr; }

void Connection::close() {
    const bool had_session = attached() != nullptr;
    attachment_.reset();
    // A session this connection was the last to hold goes with it, and
    // what its screen and history took with the session.
    if (had_session) memory::release_soon();
}

}  // namespace vk::ws
