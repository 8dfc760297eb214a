#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/core/escape_handler.h"
#include "terminal/core/utf8.h"

namespace vk::terminal {

// Turns the host's output (UTF-8 bytes) into calls on an EscapeHandler. The
// parser is a resumable state machine: a sequence cut by the end of a write
// is finished by the next write without parsing its start again.
//
// Host output is untrusted, so every sequence is bounded: a CSI longer than
// kMaxCsiLength code points is abandoned and what follows is read as plain
// output; a CSI with more than kMaxCsiParams parameters is read to its end
// and dropped; parameter values saturate at kMaxParamValue; an OSC whose text
// grows past kMaxOscBytes or kMaxOscFields fields is abandoned. DCS, SOS, PM
// and APC strings (device queries, graphics, notes for other programs) are
// read to their end and dropped: nothing of them is shown; of them only a
// setting request (DECRQSS) is answered.
class EscapeParser {
public:
    static constexpr int kMaxCsiParams = 32;
    static constexpr int kMaxParamValue = 65535;
    static constexpr int kMaxCsiLength = 512;
    // Room for a clipboard load of 1 MiB of Base64 and its prefix.
    static constexpr std::size_t kMaxOscBytes = (std::size_t{1} << 20) + 1024;
    static constexpr int kMaxOscFields = 1024;

    explicit EscapeParser(EscapeHandler& handler) : handler_(handler) {}
    EscapeParser(const EscapeParser&) = delete;
    EscapeParser& operator=(const EscapeParser&) = delete;

    void write(std::string_view bytes);
    // The same, for a handler whose callbacks may destroy it (and this
    // parser): parsing stops as soon as `alive` reads false after a handler
    // call, without touching any member again.
    void write(std::string_view bytes, const bool& alive);

    // True while a sequence (or a UTF-8 character) waits for more input.
    bool isInSequence() const { return c_.state != State::ground || !c_.decoder.idle(); }

    // Parses a complete text as a stream of its own: a sequence in progress
    // is set aside and resumed afterwards; an unfinished tail of `bytes` is
    // dropped.
    void writeSeparately(std::string_view bytes, const bool& alive);

private:
    enum class State : std::uint8_t {
        ground,
        escape,
        // In this order: the set is the distance from charsetG0.
        charsetG0,
        charsetG1,
        charsetG2,
        charsetG3,
        csiParam,
        csiIntermediate,
        osc,
        oscEscape,
        ignoredString,
        ignoredStringEscape,
        escapeIntermediate,
        dcs,
        dcsEscape,
    };
    // A setting request (DCS $ q) is a few characters.
    static constexpr std::size_t kMaxDcsBytes = 32;

    // Text other than ASCII, whole characters at a time, from `p` on; gives
    // where it stopped. The 8-bit controls and anything malformed are left
    // to the decoder.
    [[gnu::noinline]] const unsigned char* printWellFormed(const unsigned char* p, const unsigned char* end);
    void consume(char32_t cp);
    // The states few code points meet, apart so that consume stays small
    // enough to be inlined into the write loop.
    [[gnu::noinline]] void consumeRare(char32_t cp);
    void ground(char32_t cp);
    void escape(char32_t cp);
    void csiParam(char32_t cp);
    [[gnu::noinline]] void csiOther(char32_t cp);
    void csiIntermediate(char32_t cp);
    void sequenceControl(char32_t cp);
    void oscChar(char32_t cp);
    void ignoredStringChar(char32_t cp);
    void singleCharacter(char32_t cp);
    void c1Control(char32_t cp);
    void print(char32_t cp) {
        printBuf_[printLen_++] = cp;
        if (printLen_ == printBuf_.size()) flushPrint();
    }
    // Every code point that is not printed flushes first, so that what it
    // does comes after the text before it.
    void flushPrint() {
        if (printLen_ == 0) return;
        c_.afterPrint = true;
        const std::size_t n = printLen_;
        printLen_ = 0;
        handler_.writeChars(std::u32string_view(printBuf_.data(), n));
    }

    // An ESC or an 8-bit control: a sequence that starts right after printed
    // text may repeat it, and nothing after it can.
    void introducer() {
        c_.repeatable = c_.afterPrint;
        c_.afterPrint = false;
    }
    void startCsi();
    void pushParam();
    void startDcs();
    void dcsChar(char32_t cp);
    // The CSI functions, one family each; the table says which final byte
    // goes to which.
    using CsiHandler = void (EscapeParser::*)(char32_t finalByte);
    static constexpr char32_t kFirstFinal = 0x40;
    using CsiTable = std::array<CsiHandler, 0x7F - kFirstFinal>;
    static const CsiTable& csiTable();
    void dispatchCsi(char32_t finalByte);
    void csiCursor(char32_t finalByte);
    void csiTabs(char32_t finalByte);
    void csiErase(char32_t finalByte);
    void csiEdit(char32_t finalByte);
    void csiReport(char32_t finalByte);
    void csiMode(char32_t finalByte);
    void csiSgr(char32_t finalByte);
    void csiSetting(char32_t finalByte);
    void setMouseEncoding(MouseReportMode mode, bool on);
    void sgr();
    void setDecMode(int mode, bool on);
    void setAnsiMode(int mode, bool on);
    int count() const { return static_cast<int>(c_.paramCount); }
    bool isSub(int i) const { return i < count() && ((c_.subParams >> i) & 1u) != 0; }
    void sgrJoinedColor(int kind, int i, int subs);
    // The parameter at i with its sub-parameters; gives the index after them.
    int sgrJoined(int i);
    void sgrAttribute(int p);
    int param(int i) const { return c_.params[static_cast<std::size_t>(i)]; }
    int nOr1() const { return c_.paramCount == 0 ? 1 : c_.params[0]; }
    int nZeroIs1() const { return c_.paramCount == 0 || c_.params[0] == 0 ? 1 : c_.params[0]; }

    void startOsc();
    bool pushOscField();
    void dispatchOsc();
    std::vector<std::string> takeOsc();
    void deliverOsc(std::vector<std::string> args);
    void endOsc();

    // Everything a sequence in progress needs, so that a text written from
    // inside a callback can be parsed on its own while the outer sequence
    // waits.
    struct Context {
        State state = State::ground;
        Utf8Decoder decoder;
        char32_t prefix = 0;
        std::array<int, kMaxCsiParams> params{};
        std::size_t paramCount = 0;
        int value = 0;
        bool digits = false;
        bool overflow = false;
        // A parameter byte after the intermediate, or a second intermediate
        // (of a CSI or an ESC sequence): no function the terminal knows.
        bool malformed = false;
        int csiLength = 0;
        // Bit i: parameter i is a sub-parameter of the one before it (the two
        // joined by ":", as in 4:3 or 38:2::255:0:0).
        std::uint32_t subParams = 0;
        // The intermediate byte (0x20-0x2F) of a CSI or ESC sequence, 0 for
        // none.
        char32_t intermediate = 0;
        // The last thing read was printed text.
        bool afterPrint = false;
        // The sequence in progress came right after printed text, with no
        // control in between: only then may a repeat (REP) repeat it.
        bool repeatable = false;
        // The text of a DCS so far.
        std::string dcs;
        std::vector<std::string> oscArgs;
        std::string oscField;
        std::size_t oscBytes = 0;
    };

    EscapeHandler& handler_;
    // The flag of the write in progress, for a sequence that calls the
    // handler twice.
    const bool* alive_ = nullptr;
    Context c_;
    std::array<char32_t, 256> printBuf_{};
    std::size_t printLen_ = 0;
};

}  // namespace vk::terminal
