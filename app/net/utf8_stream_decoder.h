#pragma once

#include <functional>

#include <QtCore/QByteArrayView>
#include <QtCore/QString>

#include "wire/utf8.h"

namespace vk::net {

// Turns a session's output, which arrives in messages that may cut a
// character anywhere, into text. A sequence cut by the end of a message is
// held back until the next one completes it; each maximal ill-formed part
// becomes one U+FFFD; nothing is refused. The stream is never flushed: an
// unfinished sequence waits for more bytes.
class Utf8StreamDecoder {
public:
    explicit Utf8StreamDecoder(std::function<void(const QString&)> onText);

    // Decodes bytes as the continuation of everything added before and
    // passes the decoded text on, unless it is empty.
    void add(QByteArrayView bytes);
    // Forgets an unfinished sequence, for a stream that starts anew.
    void reset();

private:
    std::function<void(const QString&)> onText_;
    wire::Utf8Stream stream_;
};

}  // namespace vk::net
