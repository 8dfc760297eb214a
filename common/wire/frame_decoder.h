#pragma once

// Reading one grid frame (layout in frame_format.h) as a client receives it.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "wire/frame.h"

namespace vk::wire {

// A frame that cannot be read. The reason and its numbers let a client word
// the message in its own language; what() is the English text.
class GridDecodeException : public std::runtime_error {
public:
    enum class Reason {
        Empty,            // no bytes at all
        UnknownKind,      // code: the kind byte
        CutShort,         // offset, need, length: a read past the end
        VarintTooLong,    // more than ten bytes
        UnknownColorTag,  // code: the tag byte
    };

    GridDecodeException(Reason reason, std::uint64_t code, std::size_t offset = 0, std::size_t need = 0,
                        std::size_t length = 0);

    Reason reason() const { return reason_; }
    std::uint64_t code() const { return code_; }
    // Where the failing read began, how many bytes it wanted, how long the
    // frame was.
    std::size_t offset() const { return offset_; }
    std::size_t need() const { return need_; }
    std::size_t length() const { return length_; }
    // The English message without the "GridDecodeException: " that what() puts
    // before it.
    std::string message() const;

private:
    Reason reason_;
    std::uint64_t code_;
    std::size_t offset_, need_, length_;
};

// The frame in `bytes`, or GridDecodeException. Run texts come back as valid
// UTF-8, malformed sequences replaced by U+FFFD; an empty attribute table
// becomes the default entry alone; bytes after the trailer are counted and
// otherwise ignored. What it allocates grows with the length of `bytes`,
// whatever counts the frame claims.
GridFrame decode_grid_frame(std::string_view bytes);

}  // namespace vk::wire
