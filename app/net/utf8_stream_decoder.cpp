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
    QString text;
    text.reserve(bytes.size());
    const char* data = bytes.data();
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        if (decoder_->idle() && static_cast<std::uint8_t>(data[i]) < 0x80) {
            qsizetype end = i + 1;
            while (end < n && static_cast<std::uint8_t>(data[end]) < 0x80) ++end;
            text.append(QLatin1StringView(data + i, end - i));
            i = end;
            continue;
        }
        char32_t cp = 0;
        switch (decoder_->feed(static_cast<std::uint8_t>(data[i]), cp)) {
        case terminal::Utf8Decoder::Step::pending: ++i; break;
        case terminal::Utf8Decoder::Step::codePoint:
            text.append(QChar::fromUcs4(cp));
            ++i;
            break;
        case terminal::Utf8Decoder::Step::retry: text.append(QChar::fromUcs4(cp)); break;
        }
    }
    if (!text.isEmpty()) onText_(text);
}

}  // namespace vk::net
