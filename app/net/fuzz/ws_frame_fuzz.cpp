#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include "net/ws_connection.h"

// Any byte stream from a server: the reader never crashes, keeps nothing
// over its limits, hands up only UTF-8 texts and short control frames, and
// sees the same messages and the same end however the stream is cut into
// reads. The first byte chooses the cuts; the rest is the stream.
namespace {

using vk::net::WsFrameReader;
using Opcode = WsFrameReader::Opcode;

// Small limits, so that inputs of a few KiB reach them.
constexpr qint64 kMaxBinary = 4096;
constexpr qint64 kMaxText = 1024;
constexpr qsizetype kMaxControl = 125;

struct Event {
    enum Kind { Message, Control } kind;
    Opcode opcode;
    QByteArray payload;
    bool operator==(const Event&) const = default;
};

struct Outcome {
    std::vector<Event> events;
    bool ok = true;
    int error = 0;
};

void check(bool condition) {
    if (!condition) std::abort();
}

// Feeds the stream in pieces of the given sizes, cycled; 0 means all at once.
Outcome run(QByteArrayView stream, const std::vector<qsizetype>& pieces) {
    Outcome out;
    WsFrameReader reader({kMaxBinary, kMaxText},
                         {[&out](Opcode op, QByteArray payload) {
                              check(op == Opcode::Text || op == Opcode::Binary);
                              check(payload.size() <= (op == Opcode::Text ? kMaxText : kMaxBinary));
                              if (op == Opcode::Text) check(QByteArrayView(payload).isValidUtf8());
                              out.events.push_back({Event::Message, op, std::move(payload)});
                              return true;
                          },
                          [&out](Opcode op, QByteArray payload) {
                              check(op == Opcode::Close || op == Opcode::Ping || op == Opcode::Pong);
                              check(payload.size() <= kMaxControl);
                              out.events.push_back({Event::Control, op, std::move(payload)});
                              return true;
                          }});
    qsizetype at = 0;
    std::size_t next = 0;
    while (at < stream.size()) {
        const qsizetype piece = pieces.empty() ? stream.size() : pieces[next++ % pieces.size()];
        const QByteArrayView part = stream.sliced(at, std::min(piece, stream.size() - at));
        at += part.size();
        if (!reader.feed(part)) {
            out.ok = false;
            break;
        }
    }
    out.error = reader.error();
    if (!out.ok) {
        // A broken stream stays broken: nothing more is read or handed up.
        check(out.error == WsFrameReader::kProtocolError || out.error == WsFrameReader::kInvalidText ||
              out.error == WsFrameReader::kTooBig);
        const std::size_t seen = out.events.size();
        check(!reader.feed(stream));
        check(out.events.size() == seen);
    } else {
        check(out.error == 0);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArrayView stream(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const Outcome whole = run(stream, {});
    // One byte at a time, and cuts of 1 to 16 bytes in a pattern the first
    // byte gives.
    std::vector<qsizetype> pattern;
    for (int shift = 0; shift < 8; shift += 2) pattern.push_back(1 + ((data[0] >> shift) & 0x3) * 5);
    for (const auto& pieces : {std::vector<qsizetype>{1}, pattern}) {
        const Outcome cut = run(stream, pieces);
        check(cut.ok == whole.ok);
        check(cut.error == whole.error);
        check(cut.events == whole.events);
    }
    return 0;
}
