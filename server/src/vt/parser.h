#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vk::vt {

// Parameters of a control sequence. A value of 0 stands for "omitted" as well
// as for 0: every control function treats both the same way.
struct Params {
    static constexpr int kMax = 32;
    static constexpr std::uint16_t kMaxValue = 65535;

    std::uint16_t value[kMax] = {};
    int count = 0;
    // Bit i set: value i is a sub-parameter of the one before it (joined by ':').
    std::uint32_t sub_mask = 0;

    std::uint16_t get(int i, std::uint16_t fallback) const {
        return i < count && value[i] != 0 ? value[i] : fallback;
    }
    bool is_sub(int i) const { return i < count && (sub_mask >> i) & 1u; }
};

// A complete escape or control sequence: private prefix ('<', '=', '>', '?'
// or 0), up to two intermediates and the final byte.
struct Sequence {
    Params params;
    char prefix = 0;
    char intermediates[2] = {};
    int intermediate_count = 0;
    char final_byte = 0;
    // More intermediates or parameters than fit: the function should be ignored.
    bool overflow = false;
    // Printed text came right before the sequence, with no control in
    // between: only then does a repeat (REP) have a character to repeat.
    bool after_print = false;

    char intermediate() const { return intermediate_count == 1 ? intermediates[0] : 0; }
};

class ParserHandler {
public:
    virtual ~ParserHandler() = default;
    // A run of bytes 0x20-0x7E.
    virtual void print_ascii(const char* text, std::size_t length) = 0;
    // Any other printable code point (malformed UTF-8 arrives as U+FFFD).
    virtual void print(char32_t cp) = 0;
    // C0 controls and the C1 controls that have no sequence of their own.
    virtual void execute(char32_t control) = 0;
    virtual void esc_dispatch(const Sequence& seq) = 0;
    virtual void csi_dispatch(const Sequence& seq) = 0;
    // The payload between OSC and its terminator; bel says it ended with BEL.
    virtual void osc_dispatch(std::string_view payload, bool bel) = 0;
    virtual void dcs_dispatch(const Sequence& seq, std::string_view data) = 0;
};

// The byte-stream state machine: UTF-8 is decoded across calls, every
// sequence is bounded (over-long strings are dropped whole, parameters
// saturate), SOS/PM/APC strings are consumed without being kept.
class Parser {
public:
    static constexpr std::size_t kMaxOscLength = 1 << 20;
    static constexpr std::size_t kMaxDcsLength = 1 << 16;

    // Feeds bytes; returns how many were consumed, which is fewer than given
    // only when the handler called pause() during a dispatch.
    std::size_t advance(ParserHandler& handler, const std::uint8_t* data, std::size_t length);
    // Makes the running advance() return right after the current dispatch.
    void pause() { paused_ = true; }
    void reset();

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParam,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        IgnoreString,  // SOS, PM, APC
    };

    void byte(ParserHandler& h, std::uint8_t b);
    void utf8_byte(ParserHandler& h, std::uint8_t b);
    void code_point(ParserHandler& h, char32_t cp);
    void c1(ParserHandler& h, char32_t cp);
    void print(ParserHandler& h, char32_t cp) {
        printed_ = true;
        h.print(cp);
    }
    // A control inside a sequence acts, and then stands between the sequence
    // and the text before it.
    void execute_within(ParserHandler& h, std::uint8_t b) {
        seq_.after_print = false;
        h.execute(b);
    }
    // A sequence starts: clears it and notes whether text came right before.
    void start_sequence(State s);
    void clear_sequence();
    void param_byte(std::uint8_t b);
    // Reads the parameter bytes of a CSI from data[i] on; gives the index of
    // the first other byte.
    std::size_t csi_params(const std::uint8_t* data, std::size_t i, std::size_t length);
    void finish_params();
    void collect(std::uint8_t b);
    void enter_string(State s);
    void string_byte(ParserHandler& h, std::uint8_t b);
    void end_string(ParserHandler& h, bool bel);

    State state_ = State::Ground;
    bool paused_ = false;
    // The last thing read was printed text.
    bool printed_ = false;

    // UTF-8 decoding state (ground only; strings keep raw bytes).
    char32_t utf8_cp_ = 0;
    int utf8_left_ = 0;
    char32_t utf8_min_ = 0;

    Sequence seq_;
    std::uint32_t current_param_ = 0;
    bool param_started_ = false;

    std::string string_;          // OSC or DCS payload
    bool string_overflow_ = false;
    bool string_esc_ = false;     // ESC seen inside a string: ST if '\' follows
};

}  // namespace vk::vt
