#pragma once

#include <algorithm>

#include "net/api_error.h"

namespace vk::net {

// The wait before asking a server again that could not be reached, the one
// rule of the panes' connections and the home window's lists: 500 ms doubled
// with every failure in a row, at most 8 s.
inline int retryDelayMs(int failuresInARow) { return 500 << std::clamp(failuresInARow, 0, 4); }

// Whether a failed request says that the server could not be reached (worth
// asking again by itself), not that it refused the request.
inline bool unreachable(const ApiError& error) {
    return error.kind() == ApiError::Kind::Network || error.kind() == ApiError::Kind::Timeout;
}

}  // namespace vk::net
