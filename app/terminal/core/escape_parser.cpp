/*
 * Bytes become handler calls along two paths. In the ground state, runs of ASCII, well-formed
 * multi-byte text and the low controls are taken straight from the input, while the rest goes
 * through the decoder to consume, which picks a method by c_.state. Sequence state lives in c_
 * between writes, so a method called for one code point relies on what earlier ones left there.
 * Text from print waits in printBuf_ and has to be flushed before a control acts, or the handler
 * would see the two in the wrong order. Handler callbacks may write again or destroy the parser,
 * so much of the ordering here settles the state before a call instead of after it.
 */
#include "terminal/core/escape_parser.h"

#include <algorithm>
#include <optional>

#include "terminal/core/cell.h"

namespace vk::terminal {
namespace {

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;
// Codes 0 to 15 are the range singleCharacter switches on. ESC, CAN and SUB lie above it, so they
// never take the short path in write.
constexpr char32_t kLargestSingleCharacter = 15;
// An OSC field buffer that has grown beyond this is given back to the allocator by endOsc; a
// smaller one is kept for the next string.
constexpr std::size_t kKeptOscCapacity = 64 * 1024;

}  // namespace

void EscapeParser::write(std::string_view bytes) {
    // Static because alive_ keeps its address after this call returns; a local flag would leave
    // the pointer dangling.
    static const bool alive = true;
    write(bytes, alive);
}

void EscapeParser::write(std::string_view bytes, const bool& alive) {
    alive_ = &alive;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // Both conditions are needed: inside a sequence "A" may be a final byte, and with a
        // character half decoded the next byte belongs to the decoder.
        if (c_.state == State::ground && c_.decoder.idle()) {
            const auto* q = p;
            while (q < end && *q >= 0x20 && *q < 0x7F) ++q;
            if (q != p) {
                // Non-ASCII text read earlier may still be in printBuf_, so it has to reach the
                // handler before this run does.
                flushPrint();
                c_.afterPrint = true;
                handler_.writeAscii(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p)));
                p = q;
                continue;
            }
            if (*p <= kLargestSingleCharacter) {
                // The controls between text (CR, LF, BS, HT) act at once,
                // without the decoder and the state table.
                flushPrint();
                // This must follow flushPrint, which sets afterPrint when it has text to send. In
                // the other order, a repeat after "é" and CR would still find a character to
                // repeat.
                c_.afterPrint = false;
                singleCharacter(*p++);
                if (!alive) return;
                continue;
            }
            // 0xC2 is the smallest byte that can start a well-formed multi-byte UTF-8 character.
            // Lower bytes from 0x80 up are left to the decoder.
            if (*p >= 0xC2) {
                q = printWellFormed(p, end);
                // No progress means the character is malformed, cut off by the end of the input or
                // below 0xA0. The decoder then takes the same byte.
                if (q != p) {
                    p = q;
                    continue;
                }
            }
        }
        char32_t cp;
        // A retry step delivers a code point without using up the byte, so p stays put and the
        // same byte is fed again on the next pass, perhaps in another state.
        switch (c_.decoder.feed(*p, cp)) {
            case Utf8Decoder::Step::pending: ++p; continue;
            case Utf8Decoder::Step::codePoint: ++p; break;
            case Utf8Decoder::Step::retry: break;
        }
        consume(cp);
        if (!alive) return;
    }
    // Text does not wait for the next write: whatever print has gathered is delivered before
    // returning.
    flushPrint();
}

const unsigned char* EscapeParser::printWellFormed(const unsigned char* p, const unsigned char* end) {
    char32_t cp;
    // The limit of 0xA0 keeps the 8-bit controls out of the text. The bytes C2 9B are well formed,
    // for example, but decode to 0x9B, which has to reach c1Control and start a CSI.
    for (std::size_t n; p < end && (n = decodeWellFormed(p, end, cp)) != 0 && cp >= 0xA0; p += n) print(cp);
    return p;
}

void EscapeParser::writeSeparately(std::string_view bytes, const bool& alive) {
    // Moving the whole context out keeps the outer sequence's parameters, OSC text and
    // half-decoded character. The fresh one below makes the inner text start in the ground state.
    Context outer = std::move(c_);
    c_ = Context{};
    write(bytes, alive);
    // Once the flag is false the parser itself may be gone, so not even the saved context may be
    // put back.
    if (!alive) return;
    c_ = std::move(outer);
}

void EscapeParser::consume(char32_t cp) {
    // Most code points that come here are parameters of a CSI.
    if (c_.state == State::csiParam) {
        csiParam(cp);
        return;
    }
    switch (c_.state) {
        case State::ground: ground(cp); return;
        case State::escape: escape(cp); return;
        case State::charsetG0:
        case State::charsetG1:
            // The designation is a sequence still open: a control goes as
            // in any other, and the designator is still to come.
            if (cp < 0x20) {
                sequenceControl(cp);
                return;
            }
            // The set number is worked out from c_.state, so it has to be read before the next
            // line resets the state.
            handler_.designateCharset(c_.state == State::charsetG0 ? 0 : 1, cp);
            c_.state = State::ground;
            return;
        case State::csiParam: csiParam(cp); return;
        case State::csiIntermediate: csiIntermediate(cp); return;
        case State::osc: oscChar(cp); return;
        case State::oscEscape:
            if (cp == U'\\') {
                // The last field has no separator after it and is added here. A false result means
                // that the field limit was hit and endOsc has already dropped the string, so there
                // is nothing to dispatch.
                if (pushOscField()) dispatchOsc();
                return;
            }
            // An ESC that is not a string terminator ends the OSC and
            // starts a sequence of its own. Either may reach the host, which
            // may destroy the terminal (this parser too): the second waits
            // for the first.
            {
                // The reference is taken before delivery because reading alive_ afterwards would
                // touch a parser that may no longer exist.
                const bool& alive = *alive_;
                deliverOsc(takeOsc());
                // The ESC itself was handled in oscChar, introducer included, so cp is read as the
                // character right after it.
                if (alive) escape(cp);
            }
            return;
        case State::ignoredString: ignoredStringChar(cp); return;
        case State::escapeIntermediate:
            // ESC, one intermediate, final byte. Of these only ESC # 8 is
            // known here; the others (ESC % G, ESC SP F) and any with a
            // second intermediate are dropped whole.
            if (cp == kEsc) {
                introducer();
                c_.state = State::escape;
            } else if (cp == 0x18 || cp == 0x1A) {
                c_.state = State::ground;
            } else if (cp >= 0x30) {
                // For ESC # 8, escape stored "#" as the intermediate, and "8" (0x38) arrives here
                // as the final byte. The state is reset before the handler call so that nothing
                // has to be written to the parser after it.
                c_.state = State::ground;
                if (!c_.malformed && c_.intermediate == U'#' && cp == U'8') handler_.screenAlignment();
            } else if (cp < 0x20) {
                singleCharacter(cp);
            } else {
                c_.malformed = true;
            }
            return;
        case State::ignoredStringEscape:
            // The ESC has already been counted by introducer. A backslash completes the terminator
            // and is swallowed; any other character continues as an ESC sequence, and escape sets
            // the state it needs.
            c_.state = State::ground;
            if (cp != U'\\') escape(cp);
            return;
    }
}

void EscapeParser::ground(char32_t cp) {
    if (cp == kEsc) {
        // The flush comes before introducer because it may set afterPrint, which introducer then
        // copies into repeatable. Swapped, a repeat right after buffered text would be refused.
        flushPrint();
        introducer();
        c_.state = State::escape;
    } else if (cp >= 0xA0) {
        // Text other than ASCII: ASCII runs seldom come here.
        print(cp);
    } else if (cp <= kLargestSingleCharacter) {
        flushPrint();
        c_.afterPrint = false;
        singleCharacter(cp);
    } else if (cp >= 0x20 && cp < 0x7F) {
        print(cp);
    } else if (cp >= 0x80) {
        flushPrint();
        introducer();
        c1Control(cp);
    } else {
        // The other C0 controls and DEL have no function here: they are
        // never shown or joined to a cell, but they still stand between a
        // character and a repeat of it.
        flushPrint();
        c_.afterPrint = false;
    }
}

// This leaves the parser state alone, so it serves both plain output and controls embedded in a
// sequence that then goes on. Codes without a case, such as NUL, do nothing.
void EscapeParser::singleCharacter(char32_t cp) {
    switch (cp) {
        case 0x07: handler_.bell(); break;
        case 0x08: handler_.backspaceReturn(); break;
        case 0x09: handler_.tab(); break;
        case 0x0A:
        case 0x0B:
        case 0x0C: handler_.lineFeed(); break;
        case 0x0D: handler_.carriageReturn(); break;
        case 0x0E: handler_.shiftOut(); break;
        case 0x0F: handler_.shiftIn(); break;
        default: break;
    }
}

// Each code is the matching ESC character plus 0x40: "[" is 0x5B, so 0x9B starts a CSI, and "D" is
// 0x44, so 0x84 is index. Callers are in the ground state, which remains for the codes that start
// nothing.
void EscapeParser::c1Control(char32_t cp) {
    // The 8-bit forms of the ESC sequences, as code points; the others have
    // no function.
    switch (cp) {
        case 0x84: handler_.index(); break;
        case 0x85: handler_.nextLine(); break;
        case 0x88: handler_.setTapStop(); break;
        case 0x8D: handler_.reverseIndex(); break;
        case 0x90:
        case 0x98:
        case 0x9E:
        case 0x9F: c_.state = State::ignoredString; break;
        case 0x9B: startCsi(); break;
        case 0x9D: startOsc(); break;
        default: break;
    }
}

void EscapeParser::escape(char32_t cp) {
    // Ground is the default outcome: one-character functions and unknown characters finish here,
    // and the cases that open something longer overwrite it.
    c_.state = State::ground;
    switch (cp) {
        case U'[': startCsi(); break;
        case U']': startOsc(); break;
        case U'7': handler_.saveCursor(); break;
        case U'8': handler_.restoreCursor(); break;
        case U'D': handler_.index(); break;
        case U'E': handler_.nextLine(); break;
        case U'H': handler_.setTapStop(); break;
        case U'M': handler_.reverseIndex(); break;
        case U'c': handler_.fullReset(); break;
        case U'(': c_.state = State::charsetG0; break;
        case U')': c_.state = State::charsetG1; break;
        case U'>': handler_.setAppKeypadMode(false); break;
        case U'=': handler_.setAppKeypadMode(true); break;
        case U'P':
        case U'X':
        case U'^':
        case U'_': c_.state = State::ignoredString; break;
        case kEsc:
            // The second ESC finds afterPrint already cleared, so repeatable becomes false: text,
            // ESC, ESC [ b repeats nothing.
            introducer();
            c_.state = State::escape;
            break;
        case 0x18:
        case 0x1A: break;
        default:
            if (cp < 0x20) {
                // A control inside the sequence acts and the sequence goes on.
                c_.state = State::escape;
                // The control now stands between the printed character and whatever this sequence
                // turns out to be, so a repeat is no longer allowed.
                c_.repeatable = false;
                singleCharacter(cp);
            } else if (cp <= 0x2F) {
                // Bytes 0x20 to 0x2F are kept for escapeIntermediate. The malformed mark is
                // cleared here because it may be left over from an earlier sequence.
                c_.intermediate = cp;
                c_.malformed = false;
                c_.state = State::escapeIntermediate;
            }
            break;
    }
}

// Nothing of the string is stored, so it needs no length limit. BEL is swallowed like other text
// here, whereas in an OSC it ends the string.
void EscapeParser::ignoredStringChar(char32_t cp) {
    // CAN and SUB cancel the string, ESC \ ends it.
    if (cp == kEsc) {
        introducer();
        c_.state = State::ignoredStringEscape;
    } else if (cp == 0x18 || cp == 0x1A) {
        c_.state = State::ground;
    }
}

// The values in params are not cleared; paramCount alone says which are current. Code that reads
// c_.params must therefore check the count first, or it sees numbers from an earlier sequence. The
// field repeatable is left as introducer set it.
void EscapeParser::startCsi() {
    c_.state = State::csiParam;
    c_.prefix = 0;
    c_.paramCount = 0;
    c_.value = 0;
    c_.digits = false;
    c_.overflow = false;
    c_.intermediate = 0;
    c_.malformed = false;
    c_.subParams = 0;
    c_.csiLength = 0;
}

// Appends the value gathered so far. With all 32 places taken it sets overflow instead, which
// makes the final byte drop the whole sequence. Resetting value and digits for the next parameter
// is left to the caller.
void EscapeParser::pushParam() {
    if (c_.paramCount == c_.params.size()) {
        c_.overflow = true;
        return;
    }
    c_.params[c_.paramCount++] = c_.value;
}

void EscapeParser::csiParam(char32_t cp) {
    // Each code point counts, separators and embedded controls too. The 513th ends the sequence
    // and is itself handled by ground, so it can appear as text.
    if (++c_.csiLength > kMaxCsiLength) {
        c_.state = State::ground;
        ground(cp);
        return;
    }
    // Digits, separators and the final byte make most of every sequence;
    // the rest is read apart.
    if (cp == U';') {
        // A leading ";" is an empty first parameter (ESC [ ; 5 H is column 5
        // of row 1); after a digit, an empty parameter counts as 0.
        if (c_.digits || c_.paramCount == 0) pushParam();
        // The separator opens a parameter even before a digit comes, so the final byte will push
        // it: ESC [ 5 ; H has the parameters 5 and 0.
        c_.digits = true;
        c_.value = 0;
    } else if (cp >= U'0' && cp <= U'9') {
        c_.digits = true;
        // Clamping after each digit also keeps the arithmetic within int: the largest intermediate
        // result is 65535 * 10 + 9 = 655359.
        c_.value = std::min(c_.value * 10 + static_cast<int>(cp - U'0'), kMaxParamValue);
    } else if (cp >= 0x40 && cp <= 0x7E) {
        // Without digits or a separator nothing is pushed, so ESC [ m arrives with a count of 0,
        // which differs from ESC [ 0 m.
        if (c_.digits) pushParam();
        // Set before the dispatch, since a callback may destroy the parser and the state could not
        // be written afterwards.
        c_.state = State::ground;
        if (!c_.overflow) dispatchCsi(cp);
    } else {
        csiOther(cp);
    }
}

void EscapeParser::csiOther(char32_t cp) {
    if (cp == U':') {
        if (c_.csiLength == 1) {
            c_.prefix = cp;
            return;
        }
        // A sub-parameter follows, possibly empty (38:2::255:0:0): the next
        // parameter is marked as one.
        pushParam();
        // For 4:3, the colon stores 4 as parameter 0 and sets bit 1, so the 3 that follows is
        // known to belong to the 4. The bound keeps the shift below 32, the width of subParams,
        // where a shift would be undefined.
        if (c_.paramCount < c_.params.size()) c_.subParams |= 1u << c_.paramCount;
        c_.digits = true;
        c_.value = 0;
    } else if (cp >= 0x20 && cp <= 0x2F) {
        // The open parameter has to be closed now, because csiIntermediate does not push any.
        if (c_.digits) pushParam();
        c_.intermediate = cp;
        c_.state = State::csiIntermediate;
    } else if (cp >= 0x3C && cp <= 0x3F) {
        // A private marker: the prefix when it comes first, else skipped.
        if (c_.csiLength == 1) c_.prefix = cp;
    } else {
        // Controls are handled there. DEL and code points from 0x80 up match none of its branches
        // and are skipped, with the sequence still open.
        sequenceControl(cp);
    }
}

void EscapeParser::csiIntermediate(char32_t cp) {
    if (++c_.csiLength > kMaxCsiLength) {
        c_.state = State::ground;
        ground(cp);
        return;
    }
    if (cp >= 0x40 && cp <= 0x7E) {
        c_.state = State::ground;
        if (c_.overflow || c_.malformed || c_.prefix != 0) return;
        // The intermediate and the final byte are packed into one switch key: a space (0x20) and
        // "@" (0x40) give 0x2040. The final byte is at most 0x7E, so it cannot spill into the
        // upper part.
        switch (c_.intermediate << 8 | cp) {
            case U'!' << 8 | U'p': handler_.softReset(); break;
            // A parameter of 1 turns protection on; any other value, or none, turns it off.
            case U'"' << 8 | U'q': handler_.setProtection(count() > 0 && param(0) == 1); break;
            case U' ' << 8 | U'@': handler_.scrollLeft(nZeroIs1()); break;
            case U' ' << 8 | U'A': handler_.scrollRight(nZeroIs1()); break;
            case U'\'' << 8 | U'}': handler_.insertColumns(nZeroIs1()); break;
            case U'\'' << 8 | U'~': handler_.deleteColumns(nZeroIs1()); break;
            default: break;
        }
    } else if (cp >= 0x20 && cp <= 0x3F) {
        // A second intermediate or a parameter after one: no function the
        // terminal knows.
        c_.malformed = true;
    } else {
        sequenceControl(cp);
    }
}

// Shared by the charset and CSI states. No flush is needed, because printed text was flushed when
// the sequence began.
void EscapeParser::sequenceControl(char32_t cp) {
    if (cp == kEsc) {
        // An ESC abandons the sequence and starts another.
        introducer();
        c_.state = State::escape;
    } else if (cp == 0x18 || cp == 0x1A) {
        c_.state = State::ground;
    } else if (cp < 0x20) {
        // The control acts in the middle of the sequence, so a final "b" may no longer repeat the
        // character before it.
        c_.repeatable = false;
        singleCharacter(cp);
    }
}

// The helper chosen decides what an explicit 0 means: nOr1 replaces only a missing parameter and
// passes 0 on, while nZeroIs1 turns 0 into 1 as well. Cases for which a private prefix changes the
// meaning test c_.prefix themselves.
void EscapeParser::dispatchCsi(char32_t finalByte) {
    const int n = count();
    switch (finalByte) {
        case U'@': handler_.insertBlankChars(nOr1()); break;
        case U'A': handler_.moveCursorY(-nZeroIs1()); break;
        case U'B': handler_.moveCursorY(nZeroIs1()); break;
        case U'C': handler_.moveCursorX(nZeroIs1()); break;
        case U'D': handler_.moveCursorX(-nZeroIs1()); break;
        case U'E': handler_.cursorNextLine(nZeroIs1()); break;
        case U'F': handler_.cursorPrecedingLine(nZeroIs1()); break;
        case U'G':
        // The host counts columns from 1 and the handler from 0, so ESC [ 5 G becomes 4.
        case U'`': handler_.setCursorX(nZeroIs1() - 1); break;
        case U'a': handler_.moveCursorX(nZeroIs1()); break;
        case U'e': handler_.moveCursorY(nZeroIs1()); break;
        case U'I': handler_.tabForward(nZeroIs1()); break;
        case U'Z': handler_.tabBackward(nZeroIs1()); break;
        // The handler takes the column first although the host sends the row first: ESC [ 3 ; 7 H
        // becomes setCursor(6, 2).
        case U'H':
        case U'f':
            // Row, then column; a missing one (or 0) is 1.
            handler_.setCursor((n >= 2 ? std::max(c_.params[1], 1) : 1) - 1,
                               (n >= 1 ? std::max(c_.params[0], 1) : 1) - 1);
            break;
        case U'J':
            if (c_.prefix != 0) {
                if (c_.prefix == U'?') handler_.selectiveEraseDisplay(n == 1 ? c_.params[0] : 0);
                break;
            }
            // More than one parameter is treated like none, so ESC [ 2 ; 3 J erases below the
            // cursor.
            switch (n == 1 ? c_.params[0] : 0) {
                case 0: handler_.eraseDisplayBelow(); break;
                case 1: handler_.eraseDisplayAbove(); break;
                case 2: handler_.eraseDisplay(); break;
                case 3: handler_.eraseScrollbackOnly(); break;
                default: break;
            }
            break;
        case U'K':
            if (c_.prefix != 0) {
                if (c_.prefix == U'?') handler_.selectiveEraseLine(n == 1 ? c_.params[0] : 0);
                break;
            }
            switch (n == 1 ? c_.params[0] : 0) {
                case 0: handler_.eraseLineRight(); break;
                case 1: handler_.eraseLineLeft(); break;
                case 2: handler_.eraseLine(); break;
                default: break;
            }
            break;
        case U'L': handler_.insertLines(nOr1()); break;
        case U'M': handler_.deleteLines(nOr1()); break;
        case U'P': handler_.deleteChars(nOr1()); break;
        case U'S': handler_.scrollUp(nOr1()); break;
        case U'T': handler_.scrollDown(nOr1()); break;
        case U'X': handler_.eraseChars(nOr1()); break;
        case U'b':
            // Only the character printed right before is repeated: after any
            // other control in between there is nothing to repeat.
            if (c_.repeatable) handler_.repeatPreviousCharacter(nZeroIs1());
            break;
        case U'c':
            if (c_.prefix == U'>')
                handler_.sendSecondaryDeviceAttributes();
            else if (c_.prefix == U'=')
                handler_.sendTertiaryDeviceAttributes();
            else
                handler_.sendPrimaryDeviceAttributes();
            break;
        case U'd': handler_.setCursorY(nOr1() - 1); break;
        case U'g':
            // Only 0 (the stop at the cursor) and 3 (every stop) clear
            // stops; the other values name kinds of stop this terminal
            // does not have.
            if (n == 0 || c_.params[0] == 0)
                handler_.clearTabStopUnderCursor();
            else if (c_.params[0] == 3)
                handler_.clearAllTabStops();
            break;
        case U'h':
        case U'l': {
            const bool on = finalByte == U'h';
            // One sequence may carry several modes, applied from left to right; ESC [ ? 1 ; 25 h
            // sets both.
            for (int i = 0; i < n; ++i) {
                if (c_.prefix == U'?')
                    setDecMode(param(i), on);
                else
                    setAnsiMode(param(i), on);
            }
            break;
        }
        case U'm':
            // A prefixed "m" is a different function. Read as a style, ESC [ > 4 ; 2 m would turn
            // on underline and faint.
            if (c_.prefix != 0) break;
            if (n == 0)
                handler_.resetCursorStyle();
            else
                sgr();
            break;
        case U'n':
            // With no parameter, params[0] would be a leftover from an earlier sequence.
            if (n == 0) break;
            if (c_.params[0] == 5)
                handler_.sendOperatingStatus();
            else if (c_.params[0] == 6)
                handler_.sendCursorPosition();
            break;
        // Both margins become zero-based: ESC [ 5 ; 20 r passes 4 and 19. A missing top counts as
        // the first row, and a missing bottom is passed as nullopt.
        case U'r':
            // Parameters past the second are ignored.
            handler_.setMargins((n >= 1 ? c_.params[0] : 1) - 1, n >= 2 ? std::optional<int>(c_.params[1] - 1) : std::nullopt);
            break;
        case U's':
            // With parameters this would set left and right margins, which
            // are not supported; with a prefix it is another function.
            if (n == 0 && c_.prefix == 0) handler_.saveCursor();
            break;
        case U'u':
            // A prefix or parameters mean the keyboard protocol's requests:
            // of them only the query is answered, as a terminal that keeps
            // none of its flags; a push, pop or set changes nothing.
            if (n == 0 && c_.prefix == 0)
                handler_.restoreCursor();
            else if (n == 0 && c_.prefix == U'?')
                handler_.sendKeyboardProtocolFlags();
            break;
        case U't':
            if (n == 0 || c_.params[0] > 23) break;
            // The host sends rows before columns and the handler takes columns first: ESC [ 8 ; 24
            // ; 80 t becomes resizeWindow(80, 24).
            if (c_.params[0] == 8 && n == 3)
                handler_.resizeWindow(c_.params[2], c_.params[1]);
            else if (c_.params[0] == 18)
                handler_.sendSize();
            break;
        default: break;
    }
}

// Here i is the index of kind itself and subs the number of sub-parameters after it. These counts
// guard the reads, so a colour with too few parts changes nothing.
void EscapeParser::sgrJoinedColor(int kind, int i, int subs) {
    // kind 38 foreground, 48 background, 58 underline colour (not kept).
    // The colour space id may stand before red: 38:2::r:g:b.
    const int model = param(i + 1);
    if (model == 5 && subs >= 2) {
        const int index = param(i + 2);
        if (index > 255) return;
        if (kind == 38) handler_.setForegroundColor256(index);
        if (kind == 48) handler_.setBackgroundColor256(index);
    } else if (model == 2 && subs >= 4) {
        // 38:2:10:20:30 has four sub-parameters and red at i + 2. 38:2::10:20:30 has five, the
        // empty one stored as 0, and red at i + 3.
        const int at = subs >= 5 ? i + 3 : i + 2;
        const auto component = [&](int k) { return std::min(param(at + k), 255); };
        if (kind == 38) handler_.setForegroundColorRgb(component(0), component(1), component(2));
        if (kind == 48) handler_.setBackgroundColorRgb(component(0), component(1), component(2));
    }
}

// Attributes take effect from left to right, so a 0 in the middle resets what came before it and
// not what follows. Each branch has to advance i past everything it used.
void EscapeParser::sgr() {
    const int n = count();
    for (int i = 0; i < n;) {
        const int p = param(i);
        // Testing the whole mask first spares the usual sequence without colons a lookup for each
        // parameter.
        if (c_.subParams != 0 && isSub(i + 1)) {
            i = sgrJoined(i);
            continue;
        }
        if (p == 38 || p == 48 || p == 58) {
            // 58 is the underline colour, which is read and not kept.
            if (i + 1 >= n) return;
            const int model = param(i + 1);
            if (model == 5) {
                if (i + 2 >= n) return;
                const int index = param(i + 2);
                if (index <= 255) {
                    if (p == 38) handler_.setForegroundColor256(index);
                    if (p == 48) handler_.setBackgroundColor256(index);
                }
                // The index is skipped even when it is above 255. Otherwise the parts of 38;5;1
                // would be read again as blink and bold.
                i += 3;
            } else if (model == 2) {
                // A colour cut short ends the whole list, since its remaining numbers cannot be
                // told from attributes. What was applied before it stays.
                if (i + 4 >= n) return;
                const auto component = [&](int k) { return std::min(param(i + k), 255); };
                if (p == 38) handler_.setForegroundColorRgb(component(2), component(3), component(4));
                if (p == 48) handler_.setBackgroundColorRgb(component(2), component(3), component(4));
                i += 5;
            } else {
                // With an unknown model just the 38, 48 or 58 is skipped, and the next number is
                // read as an attribute of its own.
                i += 1;
            }
            continue;
        }
        ++i;
        sgrAttribute(p);
    }
}

int EscapeParser::sgrJoined(int i) {
    // Sub-parameters belong to their parameter alone.
    const int p = param(i);
    // The caller has already found a sub-parameter at i + 1, so counting starts at 1. For 4:3;1
    // the count stays 1 and the result is 2, the index of the final 1.
    int subs = 1;
    while (isSub(i + 1 + subs)) ++subs;
    if (p == 38 || p == 48 || p == 58)
        sgrJoinedColor(p, i, subs);
    else if (p == 4)
        // 4:0 is no underline; 4:1 to 4:5 are underline styles, all shown as
        // the one underline.
        handler_.setCursorFlag(CellFlags::underline, param(i + 1) != 0);
    else
        sgrAttribute(p);
    return i + 1 + subs;
}

void EscapeParser::sgrAttribute(int p) {
    switch (p) {
        case 0: handler_.resetCursorStyle(); break;
        case 1: handler_.setCursorFlag(CellFlags::bold, true); break;
        case 21: handler_.setCursorFlag(CellFlags::bold, false); break;
        case 2: handler_.setCursorFlag(CellFlags::faint, true); break;
        case 22: handler_.setCursorFlag(CellFlags::faint, false); break;
        case 3: handler_.setCursorFlag(CellFlags::italic, true); break;
        case 23: handler_.setCursorFlag(CellFlags::italic, false); break;
        case 4: handler_.setCursorFlag(CellFlags::underline, true); break;
        case 24: handler_.setCursorFlag(CellFlags::underline, false); break;
        case 5: handler_.setCursorFlag(CellFlags::blink, true); break;
        case 25: handler_.setCursorFlag(CellFlags::blink, false); break;
        case 7: handler_.setCursorFlag(CellFlags::inverse, true); break;
        case 27: handler_.setCursorFlag(CellFlags::inverse, false); break;
        case 8: handler_.setCursorFlag(CellFlags::invisible, true); break;
        case 28: handler_.setCursorFlag(CellFlags::invisible, false); break;
        case 9: handler_.setCursorFlag(CellFlags::strikethrough, true); break;
        case 29: handler_.setCursorFlag(CellFlags::strikethrough, false); break;
        case 39: handler_.resetForegroundColor(); break;
        case 49: handler_.resetBackgroundColor(); break;
        // The bright colours continue the numbering of the first eight: 91 - 82 = 9 and 101 - 92 =
        // 9, the entry 8 above red. Numbers outside the four ranges are ignored.
        default:
            if (p >= 30 && p <= 37)
                handler_.setForegroundColor16(p - 30);
            else if (p >= 40 && p <= 47)
                handler_.setBackgroundColor16(p - 40);
            else if (p >= 90 && p <= 97)
                handler_.setForegroundColor16(p - 82);
            else if (p >= 100 && p <= 107)
                handler_.setBackgroundColor16(p - 92);
            break;
    }
}

// Mouse modes replace one another instead of adding up: turning any of them off selects none,
// whichever was on. The report formats likewise fall back to normal.
void EscapeParser::setDecMode(int mode, bool on) {
    switch (mode) {
        case 1: handler_.setCursorKeysMode(on); break;
        case 6: handler_.setOriginMode(on); break;
        case 7: handler_.setAutoWrapMode(on); break;
        case 9: handler_.setMouseMode(on ? MouseMode::clickOnly : MouseMode::none); break;
        case 25: handler_.setCursorVisibleMode(on); break;
        case 47:
            if (on)
                handler_.useAltBuffer();
            else
                handler_.useMainBuffer();
            break;
        case 66: handler_.setAppKeypadMode(on); break;
        case 1000:
        case 1001: handler_.setMouseMode(on ? MouseMode::upDownScroll : MouseMode::none); break;
        case 1002: handler_.setMouseMode(on ? MouseMode::upDownScrollDrag : MouseMode::none); break;
        case 1003: handler_.setMouseMode(on ? MouseMode::upDownScrollMove : MouseMode::none); break;
        case 1005: handler_.setMouseReportMode(on ? MouseReportMode::utf : MouseReportMode::normal); break;
        case 1006: handler_.setMouseReportMode(on ? MouseReportMode::sgr : MouseReportMode::normal); break;
        case 1015: handler_.setMouseReportMode(on ? MouseReportMode::urxvt : MouseReportMode::normal); break;
        case 1047:
            if (on) {
                handler_.useAltBuffer();
            } else {
                // Leaving through 1047 clears the alternate buffer first; mode 47 leaves its
                // contents alone.
                handler_.clearAltBuffer();
                handler_.useMainBuffer();
            }
            break;
        case 1048:
            if (on)
                handler_.saveCursor();
            else
                handler_.restoreCursor();
            break;
        case 1049:
            if (on)
                handler_.enterAltBufferSavingCursor();
            else
                handler_.leaveAltBufferRestoringCursor();
            break;
        case 2004: handler_.setBracketedPasteMode(on); break;
        default: break;
    }
}

void EscapeParser::setAnsiMode(int mode, bool on) {
    if (mode == 4) handler_.setInsertMode(on);
    if (mode == 20) handler_.setLineFeedMode(on);
}

void EscapeParser::startOsc() {
    c_.state = State::osc;
    c_.oscArgs.clear();
    c_.oscField.clear();
    // This counts the text of all fields together, so many medium fields reach the limit just as
    // one long field does.
    c_.oscBytes = 0;
}

// Closes the current field. False means that the string was abandoned and the state is already
// ground, so callers must not dispatch afterwards.
bool EscapeParser::pushOscField() {
    if (c_.oscArgs.size() >= static_cast<std::size_t>(kMaxOscFields)) {
        endOsc();
        return false;
    }
    c_.oscArgs.push_back(std::move(c_.oscField));
    // A moved-from string has no specified content, so it is cleared before the next field is
    // appended to it.
    c_.oscField.clear();
    return true;
}

void EscapeParser::oscChar(char32_t cp) {
    if (cp == kBel) {
        if (pushOscField()) dispatchOsc();
    } else if (cp == kEsc) {
        introducer();
        c_.state = State::oscEscape;
    } else if (cp == 0x18 || cp == 0x1A) {
        // CAN and SUB cancel the string: it is dropped unread and what
        // follows is shown.
        endOsc();
    } else if (cp == U';') {
        // Separators add nothing to oscBytes, so a run of empty fields is bounded by the field
        // limit alone. The result can be ignored because a failed push has already ended the
        // string.
        pushOscField();
    } else {
        const std::size_t before = c_.oscField.size();
        appendUtf8(c_.oscField, cp);
        // The size is measured in UTF-8 bytes, not code points: U+20AC adds 3.
        c_.oscBytes += c_.oscField.size() - before;
        if (c_.oscBytes > kMaxOscBytes) endOsc();
    }
}

// Moves the fields out and resets the parser before the handler hears of them, so a callback that
// writes again finds no OSC in progress.
std::vector<std::string> EscapeParser::takeOsc() {
    std::vector<std::string> args;
    args.swap(c_.oscArgs);
    endOsc();
    return args;
}

void EscapeParser::dispatchOsc() { deliverOsc(takeOsc()); }

// The fields are taken by value and the handler call comes last in each branch, so the arguments
// stay valid and no member is needed even if the callback destroys the parser.
void EscapeParser::deliverOsc(std::vector<std::string> args) {
    if (args.empty()) return;
    if (args.size() >= 2 && (args[0] == "0" || args[0] == "1" || args[0] == "2")) {
        // The icon name alone (1) has nowhere to go.
        if (args[0] == "1") return;
        std::string title = std::move(args[1]);
        // A semicolon inside a title was split as a separator and is put back here: the fields 0,
        // "a" and "b" give the title "a;b".
        for (std::size_t i = 2; i < args.size(); ++i) title.append(";").append(args[i]);
        handler_.setTitle(title);
        return;
    }
    const std::string code = std::move(args.front());
    // The handler gets the code apart from its arguments: fields "52", "c" and "x" become the code
    // "52" with "c" and "x".
    args.erase(args.begin());
    handler_.unknownOSC(code, args);
}

void EscapeParser::endOsc() {
    c_.state = State::ground;
    c_.oscArgs.clear();
    c_.oscField.clear();
    // clear keeps the allocated memory, so a very long field that was cancelled would hold on to
    // it; swapping with an empty string releases it.
    if (c_.oscField.capacity() > kKeptOscCapacity) std::string().swap(c_.oscField);
    c_.oscBytes = 0;
}

}  // namespace vk::terminal
