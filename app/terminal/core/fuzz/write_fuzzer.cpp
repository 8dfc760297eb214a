/*
 * Runs each libFuzzer input through a fresh driver, so no state carries over.
 */
#include <cstddef>
#include <cstdint>

#include "write_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vk::terminal::fuzz::WriteFuzzDriver driver;
    driver.feed(data, size);
    return 0;
}
