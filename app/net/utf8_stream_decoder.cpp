#include "net/utf8_stream_decoder.h"

#include <string>

#include "terminal/core/utf8.h"

namespace vk::net {

Utf8StreamDecoder::Utf8StreamDecoder(std::function<void(const QString&)> onText)
    : onText_(std::move(onText)), decoder_(std::make_unique<terminal::Utf8Decoder>()) {}
Utf8StreamDecoder::~Utf8StreamDecoder() = default;
Utf8StreamDecoder::Utf8StreamDecoder(Utf8StreamDecoder&&) noexcept = default;
Utf8StreamDecoder& Utf8StreamDecoder::operator=(Utf8StreamDecoder&&) noexcept = default;

void Utf8StreamDecoder::reset() { decoder_->reset(); }

void Utf8StreamDecoder::add(QByteArrayView bytes) {
    std::u32string text;
    text.reserve(static_cast<std::size_t>(bytes.size()));
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        switch (decoder_->feed(static_cast<std::uint8_t>(bytes[i]), cp)) {
        case terminal::Utf8Decoder::Step::pending: ++i; break;
        case terminal::Utf8Decoder::Step::codePoint:
            text.push_back(cp);
            ++i;
            break;
        case terminal::Utf8Decoder::Step::retry: text.push_back(cp); break;
        }
    }
    if (!text.empty()) onText_(QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace vk::net
