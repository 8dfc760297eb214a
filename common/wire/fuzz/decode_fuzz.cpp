#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wire/frame_decoder.h"
#include "wire/grid_model.h"

// Any bytes: a frame or a GridDecodeException, never a crash, and every row
// of a frame that decodes can be laid out as a client would.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    vk::wire::GridFrame frame;
    try {
        frame = vk::wire::decode_grid_frame(bytes);
    } catch (const vk::wire::GridDecodeException&) {
        return 0;
    }
    // A line as wide as the server's widest screen; a wider one only costs
    // memory, not new paths.
    const std::size_t columns = std::min<std::size_t>(frame.columns, 1000);
    for (const vk::wire::GridRow& row : frame.rows) vk::wire::build_line(frame, row, columns);
    return 0;
}
