#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vk::test {

enum class Probe { Answered, Closed, Unanswered };

// One GET /healthz on a new connection, with the extra header lines given
// ("Name: value\r\n" each): answered with 200, closed without an answer, or
// neither within the wait.
Probe healthz(std::uint16_t port, std::chrono::milliseconds wait = std::chrono::seconds(3),
              const std::string& extra_headers = {});

}  // namespace vk::test
