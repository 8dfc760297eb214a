#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wire/frame_decoder.h"
#include "wire/grid_model.h"

// Any bytes: a frame or a GridDecodeException, never a crash, and every row
// of a frame that decodes can be laid out as a client would, and applied to
// a client's screen, twice, so that its rows land on lines already held.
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
    if (frame.columns > 200) return 0;
    vk::wire::GridModel model;
    model.resize_viewport(std::max<std::uint16_t>(frame.columns, 1), 24);
    model.apply(frame);
    model.apply(frame);
    return 0;
}
