#pragma once

// What the grid's terminal raises while it interprets a session's output:
// answers that go back to the program, and control events (title, bell,
// clipboard) for the grid clients.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/channels/bounded_queue.h"
#include "base/channels/broadcast.h"
#include "vt/events.h"

namespace vk::session::grid {

struct CtrlEvent {
    enum class Kind { Clipboard, Title, Bell };
    Kind kind = Kind::Bell;
    std::string text;  // clipboard: the text to store; title: the title, empty to reset it

    static CtrlEvent clipboard(std::string text) { return {Kind::Clipboard, std::move(text)}; }
    static CtrlEvent title(std::string text) { return {Kind::Title, std::move(text)}; }
    static CtrlEvent bell() { return {Kind::Bell, {}}; }
    friend bool operator==(const CtrlEvent&, const CtrlEvent&) = default;
};

// The grid's listener for its terminal's events. It lives inside one
// GridState and is called only by the thread that feeds the grid while it
// holds the grid's lock, so it needs no lock of its own.
//
// Answers to the program's queries (device status, colours, text-area size)
// go into the session's input queue, behind any input already queued, and
// never wait: a full queue loses the answer with a warning rather than stall
// the PTY reader. The owner decides per feed whether the grid answers at all
// (set_answering): a raw client's own terminal answers the output it is shown,
// and a program must get one answer, not two.
class GridEventProxy {
public:
    using Input = channels::QueueSender<std::string>;
    using Ctrl = channels::BroadcastSender<std::shared_ptr<const CtrlEvent>>;

    GridEventProxy(Input input, Ctrl ctrl, std::uint16_t columns, std::uint16_t rows);

    void send_event(::vk::vt::Event&& event);

    void write_to_pty(std::string text);
    void emit(CtrlEvent event);

    // The size that text-area size queries report; follows every resize.
    void set_size(std::uint16_t columns, std::uint16_t rows) {
        columns_ = columns;
        rows_ = rows;
    }
    void set_answering(bool answering) { answering_ = answering; }
    bool answering() const { return answering_; }
    // While muted nothing reaches the program or the clients: for replaying
    // old output that was answered and announced when it was new.
    void set_muted(bool muted) { muted_ = muted; }

private:
    Input input_;
    Ctrl ctrl_;
    std::uint16_t columns_;
    std::uint16_t rows_;
    bool answering_ = true;
    bool muted_ = false;
    // The last clipboard read request. Reading the client's clipboard on a
    // program's behalf is never done, so the request is only remembered.
    std::function<std::string(std::string_view)> pending_clipboard_;
};

}  // namespace vk::session::grid
