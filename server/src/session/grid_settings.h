#pragma once

#include <cstddef>

namespace vk::session {

// The grid part of the server's options, the same for every session.
struct GridSettings {
    bool enabled = true;  // grid mode is not off
    bool lazy = true;     // built on the first grid attach, not at spawn
    std::size_t history_lines = 2000;
};

}  // namespace vk::session
