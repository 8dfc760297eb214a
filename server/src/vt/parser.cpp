/*
 * Splits a byte stream from a program into text, control characters and escape sequences, and
 * hands each to a ParserHandler. advance() reads the common cases in bulk and passes the rest to
 * byte(), a state machine that takes one byte at a time. Both work on the same members, so a
 * character, sequence or string may be split anywhere between two calls. Parameters and
 * intermediates gather in seq_, string payloads in string_, and the final byte or terminator
 * triggers the dispatch. printed_ remembers whether text came last, which start_sequence() passes
 * on as after_print.
 */
#include "vt/parser.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vk::vt {
namespace {

constexpr std::uint8_t kEsc = 0x1b;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1a;
constexpr std::uint8_t kBel = 0x07;
constexpr char32_t kReplacement = 0xfffd;

bool is_param_byte(std::uint8_t b) { return (b >= '0' && b <= '9') || b == ';' || b == ':'; }
// The characters < = > ? that mark a private sequence when they come first.
bool is_prefix_byte(std::uint8_t b) { return b >= 0x3c && b <= 0x3f; }
bool is_intermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x2f; }
bool is_final(std::uint8_t b) { return b >= 0x40 && b <= 0x7e; }

bool is_printable_ascii(std::uint8_t b) { return b >= 0x20 && b < 0x7f; }

// The end of the run of bytes 0x20-0x7E that starts at data[i]: the index of
// the first other byte, or length. Takes 16 (or 8) bytes a step, so that its
// speed does not hang on how the compiler lays out a byte loop.
std::size_t printable_end(const std::uint8_t* data, std::size_t i, std::size_t length) {
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x1f);
    const __m128i high = _mm_set1_epi8(0x7f);
    // Whole blocks only, so nothing past `length` is read; the byte loop at the end takes what is
    // left.
    for (; i + 16 <= length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        // Signed: bytes from 0x80 up are negative, so below the lower bound.
        const __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(v, low), _mm_cmplt_epi8(v, high));
        // One bit per byte, inverted so that a 1 marks a byte that ends the run; the mask drops
        // the upper half, which the inversion filled with ones. For "ab" and a newline the lowest
        // 1 is bit 2, so the run ends at i + 2.
        const unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(ok)) & 0xffffu;
        if (stop) return i + static_cast<std::size_t>(std::countr_zero(stop));
    }
#else
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, data + i, 8);
        // Per byte, on its low seven bits (no carry crosses a byte): the
        // high bit of t + 0x60 is set from 0x20 up, that of t + 0x01 from
        // 0x7f up; a byte with its own high bit set is not printable either.
        const std::uint64_t t = v & ~kHigh;
        // At the edges: 0x1f + 0x60 = 0x7f leaves the high bit clear and stops, 0x20 + 0x60 = 0x80
        // goes on; 0x7e + 1 = 0x7f goes on, 0x7f + 1 = 0x80 stops.
        const std::uint64_t stop = (~(t + 0x60 * kOnes) | (t + kOnes) | v) & kHigh;
        if (stop) {
            // The first byte in memory is the lowest one on a little-endian machine and the
            // highest on a big-endian one, so the search starts from that end; dividing by 8 turns
            // the bit into a byte index.
            const int bit =
                std::endian::native == std::endian::little ? std::countr_zero(stop) : std::countl_zero(stop);
            return i + static_cast<std::size_t>(bit / 8);
        }
    }
#endif
    while (i < length && is_printable_ascii(data[i])) ++i;
    return i;
}

}  // namespace

// Forgets any half-read character, sequence or string without telling the handler, and gives the
// string's memory back.
void Parser::reset() {
    state_ = State::Ground;
    printed_ = false;
    utf8_left_ = 0;
    clear_sequence();
    string_.clear();
    string_.shrink_to_fit();
    string_overflow_ = false;
    string_esc_ = false;
}

// Returns how many bytes were taken. That can be fewer than `length` when paused_ became set
// during a handler call; the caller then goes on from that offset, as the state is kept.
std::size_t Parser::advance(ParserHandler& h, const std::uint8_t* data, std::size_t length) {
    paused_ = false;
    std::size_t i = 0;
    // Text, the controls between it, CSI introducers and CSI parameters,
    // which make most of what programs write, are read here; everything else
    // goes through byte().
    while (i < length) {
        // With a multi-byte character still open, the next byte has to go to byte(), which either
        // continues the character or closes it with a replacement.
        if (state_ == State::Ground && utf8_left_ == 0) {
            const std::size_t j = is_printable_ascii(data[i]) ? printable_end(data, i + 1, length) : i;
            if (j > i) {
                printed_ = true;
                h.print_ascii(reinterpret_cast<const char*>(data + i), j - i);
                i = j;
                continue;
            }
            const std::uint8_t b = data[i];
            if (b == kEsc) {
                // Only when both bytes are at hand; an ESC at the end of the data goes through
                // byte() and waits in State::Escape.
                if (i + 1 < length && data[i + 1] == '[') {
                    start_sequence(State::CsiEntry);
                    i += 2;
                    continue;
                }
            } else if (b < 0x20 && b != kCan && b != kSub) {
                // CAN and SUB are left to byte(), which does not hand them to execute().
                ++i;
                printed_ = false;
                h.execute(b);
                if (paused_) break;
                continue;
            }
        } else if (state_ == State::CsiParam || state_ == State::CsiEntry) {
            i = csi_params(data, i, length);
            // The data ended inside the parameters: csi_params() has saved the unfinished value,
            // and there is no data[i] to look at.
            if (i == length) break;
            const std::uint8_t b = data[i];
            if (is_final(b)) {
                // Step past the final byte before the dispatch, so that a pause there resumes at
                // the byte after the sequence.
                ++i;
                finish_params();
                seq_.final_byte = static_cast<char>(b);
                state_ = State::Ground;
                if (!seq_.overflow) h.csi_dispatch(seq_);
                if (paused_) break;
                continue;
            }
        }
        byte(h, data[i++]);
        if (paused_) break;
    }
    return i;
}

// Does for a run of bytes what param_byte() does for one, with the value held in a local, so the
// two must stay in step. Returns the index of the first byte that is no parameter byte, or
// `length`.
std::size_t Parser::csi_params(const std::uint8_t* data, std::size_t i, std::size_t length) {
    const std::size_t start = i;
    std::uint32_t value = current_param_;
    Params& p = seq_.params;
    for (; i < length; ++i) {
        const std::uint8_t b = data[i];
        // Unsigned, so bytes below '0' wrap to huge values and the one comparison with 9 covers
        // both sides.
        const unsigned digit = b - static_cast<unsigned>('0');
        if (digit <= 9) {
            // Capped at every digit, so that a long row of digits stays at kMaxValue instead of
            // growing until it wraps.
            value = std::min<std::uint32_t>(value * 10 + digit, Params::kMaxValue);
        } else if (b == ';' || b == ':') {
            if (p.count < Params::kMax) p.value[p.count++] = static_cast<std::uint16_t>(value);
            value = 0;
            // The count has already moved on, so the bit marks the value after the colon. In "4:3"
            // the 4 goes to index 0 and bit 1 is set for the 3. Values past kMax are dropped, and
            // their bits with them.
            if (b == ':' && p.count < Params::kMax) p.sub_mask |= 1u << p.count;
        } else {
            break;
        }
    }
    // Without a parameter byte the state stays CsiEntry, in which a prefix is still allowed.
    if (i != start) {
        current_param_ = value;
        param_started_ = true;
        state_ = State::CsiParam;
    }
    return i;
}

void Parser::clear_sequence() {
    // Parameter values past the count are never read, so they are left.
    seq_.params.count = 0;
    seq_.params.sub_mask = 0;
    seq_.prefix = 0;
    seq_.intermediate_count = 0;
    seq_.final_byte = 0;
    seq_.overflow = false;
    seq_.after_print = false;
    current_param_ = 0;
    param_started_ = false;
}

// The one-byte form of csi_params(), used for DCS parameters.
void Parser::param_byte(std::uint8_t b) {
    param_started_ = true;
    if (b >= '0' && b <= '9') {
        current_param_ = std::min<std::uint32_t>(current_param_ * 10 + (b - '0'), Params::kMaxValue);
        return;
    }
    Params& p = seq_.params;
    if (p.count < Params::kMax) p.value[p.count++] = static_cast<std::uint16_t>(current_param_);
    current_param_ = 0;
    if (b == ':' && p.count < Params::kMax) p.sub_mask |= 1u << p.count;
}

// Stores the last value, which no separator follows. "5;" gives 5 and 0, whereas a sequence
// without parameter bytes keeps a count of 0, so a handler can tell the two apart. A second call
// adds nothing.
void Parser::finish_params() {
    if (!param_started_) return;
    Params& p = seq_.params;
    if (p.count < Params::kMax) p.value[p.count++] = static_cast<std::uint16_t>(current_param_);
    param_started_ = false;
    current_param_ = 0;
}

void Parser::start_sequence(State s) {
    // Read first, because clear_sequence() resets after_print and printed_ is cleared for what
    // follows.
    const bool after_print = printed_;
    clear_sequence();
    seq_.after_print = after_print;
    printed_ = false;
    state_ = s;
}

// A third intermediate is not stored but marks the sequence as overflowed; it is then read to its
// end without being dispatched.
void Parser::collect(std::uint8_t b) {
    if (seq_.intermediate_count < 2)
        seq_.intermediates[seq_.intermediate_count++] = static_cast<char>(b);
    else
        seq_.overflow = true;
}

// Leaves seq_ alone, since dcs_dispatch() needs the parameters and final byte that were read
// before the string.
void Parser::enter_string(State s) {
    state_ = s;
    printed_ = false;
    string_.clear();
    string_overflow_ = false;
    string_esc_ = false;
}

// Closes any kind of string, but hands over only OSC and DCS payloads that did not overflow.
// Callers that abort a string set string_overflow_ first for that reason. `bel` tells the handler
// which terminator was used, so that a reply can end the same way.
void Parser::end_string(ParserHandler& h, bool bel) {
    const State s = state_;
    state_ = State::Ground;
    string_esc_ = false;
    if (!string_overflow_) {
        if (s == State::OscString)
            h.osc_dispatch(string_, bel);
        else if (s == State::DcsPassthrough)
            h.dcs_dispatch(seq_, string_);
    }
    string_.clear();
    // A huge clipboard payload must not pin its buffer for the session's life.
    if (string_.capacity() > (1u << 16)) string_.shrink_to_fit();
    string_overflow_ = false;
}

void Parser::string_byte(ParserHandler& h, std::uint8_t b) {
    if (state_ == State::IgnoreString || state_ == State::DcsIgnore) return;
    const std::size_t limit = state_ == State::OscString ? kMaxOscLength : kMaxDcsLength;
    if (string_overflow_) return;
    // A string over the limit is dropped whole rather than cut short. The state does not change,
    // so its remaining bytes are still swallowed up to the terminator instead of showing up as
    // text.
    if (string_.size() >= limit) {
        string_overflow_ = true;
        string_.clear();
        return;
    }
    string_.push_back(static_cast<char>(b));
}

// U+0080 to U+009F are controls even when written as UTF-8: the bytes c2 9b start a CSI sequence.
// A lone byte 9b does not, as utf8_byte() finds no valid start in it.
void Parser::code_point(ParserHandler& h, char32_t cp) {
    if (cp >= 0x80 && cp <= 0x9f)
        c1(h, cp);
    else
        print(h, cp);
}

void Parser::c1(ParserHandler& h, char32_t cp) {
    switch (cp) {
    case 0x90:
        start_sequence(State::DcsEntry);
        break;
    case 0x9b:
        start_sequence(State::CsiEntry);
        break;
    case 0x9d:
        enter_string(State::OscString);
        break;
    case 0x98:
    case 0x9e:
    case 0x9f:
        enter_string(State::IgnoreString);
        break;
    default:
        // ST alone does nothing, but like every control it ends what a
        // repeat could repeat.
        printed_ = false;
        if (cp != 0x9c) h.execute(cp);
    }
}

// Takes the first byte of a character and sets how many more must follow. Stray continuation
// bytes, c0, c1 and f5 and above cannot start one and print a replacement at once. utf8_min_ is
// the smallest code point that needs this length, against which byte() later finds overlong forms.
void Parser::utf8_byte(ParserHandler& h, std::uint8_t b) {
    if (b >= 0xc2 && b <= 0xdf) {
        utf8_cp_ = b & 0x1f;
        utf8_left_ = 1;
        utf8_min_ = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
        utf8_cp_ = b & 0x0f;
        utf8_left_ = 2;
        utf8_min_ = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
        utf8_cp_ = b & 0x07;
        utf8_left_ = 3;
        utf8_min_ = 0x10000;
    } else {
        print(h, kReplacement);
    }
}

void Parser::byte(ParserHandler& h, std::uint8_t b) {
    if (utf8_left_ > 0) {
        if ((b & 0xc0) == 0x80) {
            // Each continuation byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
            utf8_cp_ = (utf8_cp_ << 6) | (b & 0x3f);
            if (--utf8_left_ == 0) {
                const char32_t cp = utf8_cp_;
                // Turns away overlong forms (e0 80 80 gives 0, below 0x800), values past the
                // Unicode range (f4 90 80 80 gives 0x110000) and surrogates.
                if (cp < utf8_min_ || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                    print(h, kReplacement);
                else
                    code_point(h, cp);
            }
            return;
        }
        // The character was cut off. The replacement stands for its bytes so far, and this byte,
        // which is no part of it, is then handled in its own right.
        utf8_left_ = 0;
        print(h, kReplacement);
    }

    bool in_string = state_ == State::OscString || state_ == State::DcsPassthrough ||
                           state_ == State::DcsIgnore || state_ == State::IgnoreString;
    // The byte after an ESC decides whether the string ends; the flag carries the question over to
    // the next call if the data stopped in between.
    if (in_string && string_esc_) {
        string_esc_ = false;
        if (b == '\\') {
            end_string(h, false);
            return;
        }
        // ESC that is not ST ends an OSC (a common lenient form) and aborts the
        // other strings; the ESC then starts a new sequence with this byte.
        if (state_ == State::OscString) {
            end_string(h, false);
        } else {
            // Marking the string as overflowed keeps end_string() from dispatching it.
            string_overflow_ = true;
            end_string(h, false);
        }
        // No return here: this byte goes on to the switch as the first one after the ESC. After
        // "ESC ] 0;a ESC [" the title is dispatched and the '[' opens a CSI sequence.
        start_sequence(State::Escape);
        in_string = false;
    }

    // CAN and SUB abort whatever is being read, in any state; an unfinished string is discarded
    // and not dispatched.
    if (b == kCan || b == kSub) {
        if (in_string) {
            string_overflow_ = true;
            end_string(h, false);
        }
        state_ = State::Ground;
        printed_ = false;
        return;
    }
    // Outside a string an ESC drops the sequence in progress and starts a new one; inside a string
    // it may be the first half of ST, so it is held back.
    if (b == kEsc) {
        if (in_string) {
            string_esc_ = true;
            return;
        }
        start_sequence(State::Escape);
        return;
    }

    switch (state_) {
    case State::Ground:
        if (b < 0x20) {
            h.execute(b);
            printed_ = false;
        } else if (b < 0x7f) {
            const char c = static_cast<char>(b);
            printed_ = true;
            h.print_ascii(&c, 1);
        } else if (b >= 0x80) {
            utf8_byte(h, b);
        } else {
            // DEL does nothing, but it still stands between a character and
            // a repeat of it.
            printed_ = false;
        }
        break;

    case State::Escape:
        if (b < 0x20)
            execute_within(h, b);
        else if (is_intermediate(b)) {
            collect(b);
            state_ = State::EscapeIntermediate;
        } else if (b == '[') {
            // The ESC started the sequence afresh.
            state_ = State::CsiEntry;
        } else if (b == ']') {
            enter_string(State::OscString);
        } else if (b == 'P') {
            clear_sequence();
            state_ = State::DcsEntry;
        } else if (b == 'X' || b == '^' || b == '_') {
            enter_string(State::IgnoreString);
        } else if (b >= 0x30 && b <= 0x7e) {
            seq_.final_byte = static_cast<char>(b);
            state_ = State::Ground;
            h.esc_dispatch(seq_);
        } else if (b >= 0x80) {
            // A byte from 0x80 up cannot belong to an escape sequence: it ends the sequence and is
            // itself dropped.
            state_ = State::Ground;
        }
        break;

    case State::EscapeIntermediate:
        if (b < 0x20)
            execute_within(h, b);
        else if (is_intermediate(b))
            collect(b);
        else if (b >= 0x30 && b <= 0x7e) {
            seq_.final_byte = static_cast<char>(b);
            state_ = State::Ground;
            if (!seq_.overflow) h.esc_dispatch(seq_);
        } else if (b >= 0x80)
            state_ = State::Ground;
        break;

    case State::CsiEntry:
    case State::CsiParam:
        if (b < 0x20)
            execute_within(h, b);
        else if (is_param_byte(b)) {
            param_byte(b);
            state_ = State::CsiParam;
        } else if (is_prefix_byte(b)) {
            // A prefix counts only as the very first byte: "?25h" is a private sequence, while
            // "25?h" is ignored up to its final byte.
            if (state_ == State::CsiEntry) {
                seq_.prefix = static_cast<char>(b);
                state_ = State::CsiParam;
            } else {
                state_ = State::CsiIgnore;
            }
        } else if (is_intermediate(b)) {
            // No parameter may follow an intermediate, so the last value is stored now.
            finish_params();
            collect(b);
            state_ = State::CsiIntermediate;
        } else if (is_final(b)) {
            finish_params();
            seq_.final_byte = static_cast<char>(b);
            state_ = State::Ground;
            if (!seq_.overflow) h.csi_dispatch(seq_);
        }
        break;

    case State::CsiIntermediate:
        if (b < 0x20)
            execute_within(h, b);
        else if (is_intermediate(b))
            collect(b);
        else if (b >= 0x30 && b <= 0x3f)
            state_ = State::CsiIgnore;
        else if (is_final(b)) {
            seq_.final_byte = static_cast<char>(b);
            state_ = State::Ground;
            if (!seq_.overflow) h.csi_dispatch(seq_);
        }
        break;

    // Reads on to the final byte, so that the rest of a malformed sequence is not printed as text.
    case State::CsiIgnore:
        if (b < 0x20)
            execute_within(h, b);
        else if (is_final(b))
            state_ = State::Ground;
        break;

    // Headed like a CSI sequence, but controls in it are dropped rather than executed, and its
    // final byte opens a string instead of dispatching.
    case State::DcsEntry:
    case State::DcsParam:
        if (b < 0x20)
            break;
        if (is_param_byte(b)) {
            param_byte(b);
            state_ = State::DcsParam;
        } else if (is_prefix_byte(b)) {
            if (state_ == State::DcsEntry) {
                seq_.prefix = static_cast<char>(b);
                state_ = State::DcsParam;
            } else {
                // A malformed DCS still has a payload to come, so it is skipped as a string, up to
                // the terminator and not just to a final byte.
                enter_string(State::DcsIgnore);
            }
        } else if (is_intermediate(b)) {
            finish_params();
            collect(b);
            state_ = State::DcsIntermediate;
        } else if (is_final(b)) {
            finish_params();
            seq_.final_byte = static_cast<char>(b);
            enter_string(seq_.overflow ? State::DcsIgnore : State::DcsPassthrough);
        }
        break;

    case State::DcsIntermediate:
        if (b < 0x20)
            break;
        if (is_intermediate(b))
            collect(b);
        else if (b >= 0x30 && b <= 0x3f)
            enter_string(State::DcsIgnore);
        else if (is_final(b)) {
            seq_.final_byte = static_cast<char>(b);
            enter_string(seq_.overflow ? State::DcsIgnore : State::DcsPassthrough);
        }
        break;

    // Controls are kept as data here, unlike in an OSC; ESC, CAN and SUB were dealt with above.
    case State::DcsPassthrough:
        string_byte(h, b);
        break;

    // BEL ends an OSC as ST does, and other controls are left out. Bytes from 0x80 up are stored
    // undecoded, so a UTF-8 character in a title cannot be taken for a control.
    case State::OscString:
        if (b == kBel)
            end_string(h, true);
        else if (b >= 0x20)
            string_byte(h, b);
        break;

    // Nothing is stored; the checks before the switch find the end of the string.
    case State::DcsIgnore:
    case State::IgnoreString:
        break;
    }
}

}  // namespace vk::vt
