/*
 * Computes the default palette: sixteen fixed colours, then a 6x6x6 colour cube, then a ramp of
 * greys.
 */
#include "vt/color.h"

namespace vk::vt {

Rgb default_palette(unsigned index) {
    static constexpr Rgb kNamed[16] = {
        {0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0}, {0, 0, 238},     {205, 0, 205},
        {0, 205, 205},   {229, 229, 229}, {127, 127, 127}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
        {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
    };
    if (index < 16) return kNamed[index];
    if (index < 232) {
        // The base-6 digits of n are red, green and blue: index 208 gives n = 192, digits 5, 2, 0
        // and levels 255, 135, 0.
        const unsigned n = index - 16;
        const auto level = [](unsigned v) { return static_cast<std::uint8_t>(v == 0 ? 0 : 40 * v + 55); };
        return {level(n / 36), level((n / 6) % 6), level(n % 6)};
    }
    const auto grey = static_cast<std::uint8_t>((10 * index - 8) % 256);
    return {grey, grey, grey};
}

}  // namespace vk::vt
