#include "net/utf8_stream_decoder.h"

#include <string>
#include <string_view>

namespace vk::net {

Utf8StreamDecoder::Utf8StreamDecoder(std::function<void(const QString&)> onText) : onText_(std::move(onText)) {}

void Utf8StreamDecoder::reset() { stream_.reset(); }

void Utf8StreamDecoder::add(QByteArrayView bytes) {
    std::string text;
    text.reserve(static_cast<std::size_t>(bytes.size()));
    stream_.feed(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())), text);
    // Well-formed by now, so Qt's decoder has nothing left to replace.
    if (!text.empty()) onText_(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace vk::net
