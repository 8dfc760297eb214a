#pragma once

namespace vk::net {

// The state of a pane's connection, in the order it moves through them.
enum class ConnState {
    Disconnected,
    Connecting,
    Connected,  // the server's welcome has arrived, no session attached
    Attached,
};

}  // namespace vk::net
