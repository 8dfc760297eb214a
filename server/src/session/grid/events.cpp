/*
 * Routes what the terminal raises to two outlets: answers for the program go into the session's
 * input queue, and titles, bells and clipboard events go to the clients as shared control events.
 * Everything enters through send_event. Muting drops an event before its type is looked at, while
 * the answering flag holds back only the answers, so a grid that leaves queries to another
 * terminal still announces titles and bells.
 */
#include "session/grid/events.h"

#include <type_traits>
#include <variant>

#include "base/log.h"

namespace vk::session::grid {

namespace vt = ::vk::vt;

namespace {
constexpr std::string_view kTarget = "server::session::grid::events";
}

GridEventProxy::GridEventProxy(Input input, Ctrl ctrl, std::uint16_t columns, std::uint16_t rows)
    : input_(std::move(input)), ctrl_(std::move(ctrl)), columns_(columns), rows_(rows) {}

void GridEventProxy::send_event(vt::Event&& event) {
    if (muted_) return;
    // The event is visited as an lvalue so that each branch can move its strings out; a type
    // without a branch is dropped silently.
    std::visit(
        [this](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, vt::event::TitleSet>) {
                emit(CtrlEvent::title(std::move(e.title)));
            } else if constexpr (std::is_same_v<E, vt::event::TitleReset>) {
                emit(CtrlEvent::title({}));
            } else if constexpr (std::is_same_v<E, vt::event::ClipboardStore>) {
                emit(CtrlEvent::clipboard(std::move(e.text)));
            } else if constexpr (std::is_same_v<E, vt::event::ClipboardLoad>) {
                pending_clipboard_ = std::move(e.reply);
                emit(CtrlEvent::clipboard({}));
            } else if constexpr (std::is_same_v<E, vt::event::ColorRequest>) {
                // An empty std::function throws when called, hence the test of e.reply.
                if (answering_ && e.reply) write_to_pty(e.reply(vt::default_palette(e.index)));
            } else if constexpr (std::is_same_v<E, vt::event::PtyWrite>) {
                if (answering_) write_to_pty(std::move(e.bytes));
            } else if constexpr (std::is_same_v<E, vt::event::TextAreaSizeRequest>) {
                if (answering_ && e.reply) write_to_pty(e.reply(vt::WindowSize{columns_, rows_, 0, 0}));
            } else if constexpr (std::is_same_v<E, vt::event::Bell>) {
                emit(CtrlEvent::bell());
            }
        },
        event);
}

void GridEventProxy::write_to_pty(std::string text) {
    if (text.empty()) return;
    if (!input_ || input_.try_send(std::move(text)) != channels::SendStatus::Sent)
        log::warn(kTarget, "端末の応答を PTY へ書けなかった（受信側が終了している）");
}

void GridEventProxy::emit(CtrlEvent event) {
    if (!ctrl_) return;
    // With nobody subscribed the event is dropped before the shared copy is allocated.
    if (ctrl_.receiver_count() == 0) return;
    ctrl_.send(std::make_shared<const CtrlEvent>(std::move(event)));
}

}  // namespace vk::session::grid
