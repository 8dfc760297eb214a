#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "protocol/client_msg.h"
#include "protocol/server_msg.h"

using namespace vk::protocol;

// One text message from a client. A refusal is sent back quoting its
// description, so that must stay short and serialisable whatever came in.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vk::Result<ClientMsg> msg = ClientMsg::parse(text);
    if (msg) return 0;
    const std::string description = msg.error().outermost();
    if (description.empty() || description.size() > 4096) {
        std::fprintf(stderr, "description of %zu bytes\n", description.size());
        __builtin_trap();
    }
    const ServerMsg refusal = ServerMsg::Error{"bad_message", description};
    if (refusal.to_text() == kSerializeFallback) {
        std::fprintf(stderr, "refusal not serialisable: %s\n", description.c_str());
        __builtin_trap();
    }
    return 0;
}
