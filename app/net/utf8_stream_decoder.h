#pragma once

#include <functional>
#include <memory>

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

namespace vk::terminal {
class Utf8Decoder;
}

namespace vk::net {

// Turns a session's output, which arrives in messages that may cut a
// character anywhere, into text. A sequence cut by the end of a message is
// held back until the next one completes it; each maximal ill-formed part
// becomes one U+FFFD; nothing is refused. The stream is never flushed: an
// unfinished sequence waits for more bytes.
class Utf8StreamDecoder {
public:
    explicit Utf8StreamDecoder(std::function<void(const QString&)> onText);
    ~Utf8StreamDecoder();
    Utf8StreamDecoder(Utf8StreamDecoder&&) noexcept;
    Utf8StreamDecoder& operator=(Utf8StreamDecoder&&) noexcept;

    // Decodes bytes as the continuation of everything added before and
    // passes the decoded text on, unless it is empty.
    void add(QByteArrayView bytes);
    // Forgets an unfinished sequence, for a stream that starts anew.
    void reset();

private:
    std::function<void(const QString&)> onText_;
    std::unique_ptr<terminal::Utf8Decoder> decoder_;
};

}  // namespace vk::net
