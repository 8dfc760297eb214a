/*
 * Carries out CSI control sequences. csi_dispatch sorts a sequence by prefix, then intermediate,
 * then final byte, and either acts on the screen state itself or hands over to the helpers below
 * it for modes, reports, window operations, cursor style and SGR. The mode setters write the bits
 * in modes_ that the reports read back. Answers go out through reply, or through an event when
 * they need sizes that are supplied from outside. A combination that is not listed changes
 * nothing.
 */
#include <algorithm>
#include <string>

#include "vt/terminal.h"

namespace vk::vt {
namespace {

using namespace TerminalModeBits;

std::string num(int v) { return std::to_string(v); }

}  // namespace

void Terminal::csi_dispatch(const Sequence& seq) {
    const Params& p = seq.params;
    // The first parameter with 1 as its default, which suits counts and one-based positions.
    // Sequences whose default is 0 read the parameter again themselves.
    const int n1 = p.get(0, 1);
    const char inter = seq.intermediate();

    if (seq.prefix == '?') {
        if (inter == 0 && (seq.final_byte == 'h' || seq.final_byte == 'l')) {
            // One sequence may list several modes, applied from left to right: `CSI ? 1002 ; 1006
            // h` turns on drag tracking and then the SGR mouse encoding.
            for (int i = 0; i < p.count; ++i) set_private_mode(p.value[i], seq.final_byte == 'h');
        } else if (inter == '$' && seq.final_byte == 'p') {
            mode_report(seq);
        } else if (inter == 0 && seq.final_byte == 'n') {
            device_status(seq);
        } else if (inter == 0 && seq.final_byte == 'J') {
            // DECSED, with DECSEL below: the selective forms of the erases, told apart from plain
            // ED and EL by the last argument.
            erase_display(p.get(0, 0), true);
        } else if (inter == 0 && seq.final_byte == 'K') {
            erase_line(p.get(0, 0), true);
        }
        return;
    }
    if (seq.prefix == '>') {
        if (inter == 0 && seq.final_byte == 'c' && p.get(0, 0) == 0) reply("\x1b[>0;10;1c");
        return;
    }
    if (seq.prefix != 0) return;

    // Each intermediate has its own set of final bytes and returns before the main switch.
    // Otherwise `CSI SP A`, a column shift, would also move the cursor up.
    if (inter == ' ') {
        if (seq.final_byte == 'q') set_cursor_style(p.get(0, 0));
        // SL and SR: the region's columns shift left or right.
        if (seq.final_byte == '@') shift_columns(0, n1, false);
        if (seq.final_byte == 'A') shift_columns(0, n1, true);
        return;
    }
    if (inter == '\'') {
        // DECIC and DECDC: columns inserted or deleted at the cursor.
        if (seq.final_byte == '}') shift_columns(cursor_col_, n1, true);
        if (seq.final_byte == '~') shift_columns(cursor_col_, n1, false);
        return;
    }
    if (inter == '"') {
        // DECSCA: whether what is printed from now on is kept by selective erase.
        if (seq.final_byte == 'q') protect_ = p.get(0, 0) == 1;
        return;
    }
    if (inter == '!') {
        if (seq.final_byte == 'p') soft_reset();
        return;
    }
    if (inter == '$') {
        if (seq.final_byte == 'p') mode_report(seq);
        return;
    }
    if (inter != 0) return;

    switch (seq.final_byte) {
    case '@':
        insert_chars(n1);
        break;
    case 'A':
        move_cursor_y(-n1);
        break;
    case 'B':
    case 'e': move_cursor_y(n1); break;
    case 'C':
    case 'a':
        move_cursor_x(n1);
        break;
    case 'D':
        move_cursor_x(-n1);
        break;
    case 'E':
        move_cursor_y(n1);
        cursor_col_ = 0;
        break;
    case 'F':
        move_cursor_y(-n1);
        cursor_col_ = 0;
        break;
    case 'G':
    case '`':
        // Positions count from 1 in the sequence and from 0 in the terminal, so `CSI 5 G` goes to
        // column 4 on the current line.
        set_cursor(n1 - 1, cursor_line_);
        break;
    case 'H':
    case 'f':
        // The sequence gives the line first and the call takes the column first: `CSI 3 ; 10 H`
        // becomes (9, 2).
        set_cursor_origin(p.get(1, 1) - 1, n1 - 1);
        break;
    case 'I':
        // A line has no more tab stops than columns, so a larger count could only repeat work.
        tab(std::min(n1, static_cast<int>(cols_)));
        break;
    case 'J':
        erase_display(p.get(0, 0));
        break;
    case 'K':
        erase_line(p.get(0, 0));
        break;
    case 'L':
        insert_lines(n1);
        break;
    case 'M':
        delete_lines(n1);
        break;
    case 'P':
        delete_chars(n1);
        break;
    case 'S':
        scroll_up(scroll_top_, scroll_bottom_, n1);
        break;
    case 'T':
        // With more parameters the same final byte is xterm's highlight mouse tracking, which must
        // not scroll the screen.
        if (p.count <= 1) scroll_down(scroll_top_, scroll_bottom_, n1);
        break;
    case 'X': {
        Row& r = row(cursor_line_);
        // The wrap mark sits on the last cell. It is set aside and put back so that erasing
        // characters, even through the last column, leaves the line joined to the next one.
        const std::uint16_t wrap = r.cells[cols_ - 1].flags & CellFlags::WrapLine;
        erase_cells(r, cursor_col_, static_cast<std::size_t>(cursor_col_) + static_cast<std::size_t>(n1));
        r.cells[cols_ - 1].flags |= wrap;
        wrap_pending_ = false;
        break;
    }
    case 'Z': back_tab(std::min(n1, static_cast<int>(cols_))); break;
    case 'b':
        // Only the character printed right before is repeated: any other
        // control in between leaves nothing to repeat.
        if (seq.after_print && last_char_ != 0) {
            // More than a screenful would only scroll; the cap keeps a short
            // sequence from costing much more than the screen it fills.
            std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n1), std::size_t{cols_} * lines_);
            // Printable ASCII goes out in blocks of up to 256 bytes: 1000 repeats make three full
            // blocks and one of 232. Other characters do not fit a run of single bytes and are
            // written one by one with the width remembered from the first print.
            if (last_char_ >= 0x20 && last_char_ < 0x7f) {
                char run[256];
                std::fill(std::begin(run), std::end(run), static_cast<char>(last_char_));
                for (; count > 0; count -= std::min(count, sizeof run)) print_ascii(run, std::min(count, sizeof run));
            } else {
                for (std::size_t i = 0; i < count; ++i) write_char(last_char_, last_char_width_);
            }
        }
        break;
    case 'c':
        if (p.get(0, 0) == 0) reply("\x1b[?6c");
        break;
    case 'd':
        set_cursor_origin(cursor_col_, n1 - 1);
        break;
    case 'g':
        if (p.get(0, 0) == 0)
            tabs_[cursor_col_] = false;
        else if (p.get(0, 0) == 3)
            std::fill(tabs_.begin(), tabs_.end(), false);
        break;
    case 'h':
    case 'l':
        set_mode(seq, seq.final_byte == 'h');
        break;
    case 'm':
        sgr(p);
        break;
    case 'n':
        device_status(seq);
        break;
    case 'r': {
        // DECSTBM. A missing bottom means the last line, and one past the screen is cut to it: on
        // 24 lines `CSI 5 ; 99 r` gives the region 4 to 23, counted from 0. A region of fewer than
        // two lines is ignored, and then the cursor does not move home either.
        const int top = p.get(0, 1) - 1;
        const int bottom = std::min<int>(p.get(1, lines_), lines_) - 1;
        if (top < bottom) {
            scroll_top_ = top;
            scroll_bottom_ = bottom;
            set_cursor_origin(0, 0);
        }
        break;
    }
    case 's':
        // With parameters this final byte means something else (DECSLRM, the left and right
        // margins), so only the bare form saves the cursor.
        if (p.count == 0) save_cursor();
        break;
    case 'u':
        if (p.count == 0) restore_cursor();
        break;
    case 't':
        window_ops(p);
        break;
    default:
        break;
    }
}

void Terminal::set_mode(const Sequence& seq, bool on) {
    for (int i = 0; i < seq.params.count; ++i) {
        // Only modes 4 and 20 are known here. Another number gives bit 0, with which both branches
        // below leave modes_ as it is.
        const std::uint32_t bit = seq.params.value[i] == 4 ? Insert : seq.params.value[i] == 20 ? LineFeedNewLine : 0;
        if (on)
            modes_ |= bit;
        else
            modes_ &= ~bit;
    }
}

void Terminal::set_private_mode(std::uint16_t mode, bool on) {
    const auto flag = [&](std::uint32_t bit) {
        if (on)
            modes_ |= bit;
        else
            modes_ &= ~bit;
    };
    switch (mode) {
    case 1:
        flag(AppCursor);
        break;
    case 6:
        // The flag changes first, so the new origin setting is already in force when the cursor
        // goes home.
        flag(Origin);
        set_cursor_origin(0, 0);
        break;
    case 7:
        flag(LineWrap);
        // Turning wrapping off also drops a wrap still owed from a character printed in the last
        // column.
        if (!on) {
            wrap_pending_ = false;
            last_column_printed_ = false;
        }
        break;
    case 12:
        // The event goes out only on a real change; repeating the mode is silent. The cursor's
        // shape stays as it was.
        if (cursor_style_.blinking != on) {
            cursor_style_.blinking = on;
            emit(event::CursorBlinkingChange{});
        }
        break;
    case 25:
        flag(ShowCursor);
        break;
    case 66:  // the same switch as ESC = / ESC >
        flag(AppKeypad);
        break;
    case 9:
    case 1000:
    case 1002:
    case 1003: {
        // Modes 9 and 1000 share a bit, so resetting either one ends the other. Resetting a mode
        // that a later one has replaced does nothing: after 1000 and then 1003 are set, resetting
        // 1000 leaves motion tracking on.
        const std::uint32_t bit = mode == 1002 ? MouseDrag : mode == 1003 ? MouseMotion : MouseReportClick;
        // The tracking modes exclude each other: the latest one chosen is in force.
        if (on)
            modes_ = (modes_ & ~AnyMouse) | bit;
        else
            modes_ &= ~bit;
        break;
    }
    case 1004:
        flag(FocusInOut);
        break;
    case 1005: flag(Utf8Mouse); break;
    case 1006: flag(SgrMouse); break;
    case 1007:
        flag(AlternateScroll);
        break;
    case 2004:
        flag(BracketedPaste);
        break;
    case 2026:
        // Starts a synchronized update and pauses the parser. A second start within an update is
        // ignored, and so is one met while held output is being replayed, which would otherwise
        // pause the parser again. A reset changes nothing at this point.
        if (on && !replaying_sync_ && !sync_active_) {
            sync_active_ = true;
            modes_ |= SyncUpdate;
            parser_.pause();
        }
        break;
    // The alternate-screen modes differ in what goes with the switch: 47 only switches, 1047 also
    // clears rows on the way out, and 1049 saves the cursor on the way in and restores it on the
    // way out.
    case 47:
        if (on)
            enter_alt_screen(false);
        else
            leave_alt_screen();
        break;
    case 1047:
        if (on) {
            enter_alt_screen(false);
        } else if (alt_active_) {
            for (Row& r : alt_.rows) clear_row(r);
            leave_alt_screen();
        }
        break;
    case 1048:
        if (on)
            save_cursor();
        else
            restore_cursor();
        break;
    case 1049:
        if (on) {
            // Saving comes before the switch and restoring after the switch back, so both happen
            // on the main screen. Without this check a second set would save the alternate
            // screen's cursor instead.
            if (!alt_active_) {
                save_cursor();
                enter_alt_screen(true);
            }
        } else if (alt_active_) {
            leave_alt_screen();
            restore_cursor();
        }
        break;
    default:
        break;
    }
}

// DECRQM: answers for the first parameter only. `CSI ? 25 $ p` with the cursor shown gets `CSI ?
// 25 ; 1 $ y`; a mode that is not listed keeps state 0 and is still answered, so the program is
// not left waiting.
void Terminal::mode_report(const Sequence& seq) {
    const int mode = seq.params.get(0, 0);
    int state = 0;  // 0 not recognized, 1 set, 2 reset
    const auto bit = [&](std::uint32_t b) { state = (modes_ & b) ? 1 : 2; };
    if (seq.prefix == '?') {
        switch (mode) {
        case 1: bit(AppCursor); break;
        case 6: bit(Origin); break;
        case 7: bit(LineWrap); break;
        case 12: state = cursor_style_.blinking ? 1 : 2; break;
        case 25: bit(ShowCursor); break;
        case 66: bit(AppKeypad); break;
        // One bit stands for the three modes, so they report the same state whichever of them made
        // the switch.
        case 47:
        case 1047:
        case 1049: bit(AltScreen); break;
        case 9:
        case 1000: bit(MouseReportClick); break;
        case 1002: bit(MouseDrag); break;
        case 1003: bit(MouseMotion); break;
        case 1004: bit(FocusInOut); break;
        case 1005: bit(Utf8Mouse); break;
        case 1006: bit(SgrMouse); break;
        case 1007: bit(AlternateScroll); break;
        case 2004: bit(BracketedPaste); break;
        case 2026: state = sync_active_ ? 1 : 2; break;
        default: break;
        }
        reply("\x1b[?" + num(mode) + ";" + num(state) + "$y");
    } else {
        if (mode == 4) bit(Insert);
        if (mode == 20) bit(LineFeedNewLine);
        reply("\x1b[" + num(mode) + ";" + num(state) + "$y");
    }
}

void Terminal::device_status(const Sequence& seq) {
    const int what = seq.params.get(0, 0);
    if (what == 5 && seq.prefix == 0) {
        reply("\x1b[0n");
    } else if (what == 6) {
        const int line = (modes_ & Origin) ? cursor_line_ - scroll_top_ : cursor_line_;
        reply(std::string(seq.prefix == '?' ? "\x1b[?" : "\x1b[") + num(line + 1) + ";" + num(cursor_col_ + 1) + "R");
    }
}

void Terminal::window_ops(const Params& p) {
    switch (p.get(0, 0)) {
    case 14:
        // The cell size in pixels is not known here, so the event carries a function that builds
        // the answer once it is given the WindowSize. Height comes before width in these replies.
        emit(event::TextAreaSizeRequest{[](WindowSize s) {
            return "\x1b[4;" + num(s.lines * s.cell_height) + ";" + num(s.columns * s.cell_width) + "t";
        }});
        break;
    case 16:
        emit(event::TextAreaSizeRequest{
            [](WindowSize s) { return "\x1b[6;" + num(s.cell_height) + ";" + num(s.cell_width) + "t"; }});
        break;
    case 18:
        emit(event::TextAreaSizeRequest{
            [](WindowSize s) { return "\x1b[8;" + num(s.lines) + ";" + num(s.columns) + "t"; }});
        break;
    case 22:
        // 0 and 2 include the window title; 1 is the icon name alone and is ignored. The stack
        // holds at most 16 titles, and a push onto a full one drops the oldest, so a program
        // cannot make it grow without end.
        if (p.get(1, 0) == 0 || p.get(1, 0) == 2) {
            if (title_stack_.size() >= 16) title_stack_.erase(title_stack_.begin());
            title_stack_.push_back(title_);
        }
        break;
    case 23:
        if ((p.get(1, 0) == 0 || p.get(1, 0) == 2) && !title_stack_.empty()) {
            // Moved out before the pop, which destroys the element that back() refers to.
            std::string t = std::move(title_stack_.back());
            title_stack_.pop_back();
            set_title(std::move(t));
        }
        break;
    default:
        break;
    }
}

void Terminal::set_cursor_style(std::uint16_t ps) {
    CursorStyle style;
    switch (ps) {
    case 0:
    case 1: style = {CursorShape::Block, ps == 1}; break;
    case 2: style = {CursorShape::Block, false}; break;
    case 3: style = {CursorShape::Underline, true}; break;
    case 4: style = {CursorShape::Underline, false}; break;
    case 5: style = {CursorShape::Beam, true}; break;
    case 6: style = {CursorShape::Beam, false}; break;
    // An unknown number keeps the current style and sends no event.
    default: return;
    }
    // Compared before the assignment, which overwrites the old value. A change of shape alone
    // sends no event.
    const bool blink_changed = style.blinking != cursor_style_.blinking;
    cursor_style_ = style;
    if (blink_changed) emit(event::CursorBlinkingChange{});
}

// Applies the parameters to pen_ from left to right; an empty list resets it, as 0 does. Each
// round takes one parameter with its subparameters, and an extended colour may take the parameters
// after it too, so `used` says how far to move on.
void Terminal::sgr(const Params& p) {
    using namespace CellFlags;
    if (p.count == 0) {
        pen_ = Pen{};
        return;
    }
    // Reads an extended colour (38, 48, 58) at i; returns the number of
    // parameters used, 0 when malformed (the rest of the list is then ignored).
    const auto extended = [&](int i, int subs, std::optional<Color>& out) -> int {
        const auto byte = [](std::uint16_t v, bool& ok) {
            if (v > 255) ok = false;
            return static_cast<std::uint8_t>(v);
        };
        bool ok = true;
        // Colon form, as in `38:5:208`. The group's length is known from its subparameters, so a
        // bad colour is skipped whole and the rest of the list still applies.
        if (subs > 0) {
            const int kind = p.value[i + 1];
            if (kind == 5 && subs >= 2) {
                const auto idx = byte(p.value[i + 2], ok);
                if (ok) out = Color::indexed(idx);
            } else if (kind == 2 && subs >= 4) {
                // `38:2:10:20:30` has four subparameters and red at i + 2; `38:2::10:20:30` has
                // five, with the colour space id first and red at i + 3.
                const int at = subs >= 5 ? i + 3 : i + 2;  // optional colour space id
                const auto r = byte(p.value[at], ok), g = byte(p.value[at + 1], ok), b = byte(p.value[at + 2], ok);
                if (ok) out = Color::rgb(r, g, b);
            }
            return 1 + subs;
        }
        // Semicolon form: the colour's parts are ordinary parameters, so each read needs a check
        // against the count. With an unknown kind or a list cut short nothing tells where the
        // colour ends, hence 0.
        if (i + 1 >= p.count) return 0;
        if (p.value[i + 1] == 5) {
            if (i + 2 >= p.count) return 0;
            const auto idx = byte(p.value[i + 2], ok);
            // A value over 255 sets no colour but still uses up its parameters: `38;5;300;1` keeps
            // the foreground and turns on bold.
            if (ok) out = Color::indexed(idx);
            return 3;
        }
        if (p.value[i + 1] == 2) {
            if (i + 4 >= p.count) return 0;
            const auto r = byte(p.value[i + 2], ok), g = byte(p.value[i + 3], ok), b = byte(p.value[i + 4], ok);
            if (ok) out = Color::rgb(r, g, b);
            return 5;
        }
        return 0;
    };

    int i = 0;
    while (i < p.count) {
        const int v = p.value[i];
        // Counts the subparameters joined to this one: `4:3` is one curly underline, while `4;3`
        // is a plain underline and then italic.
        int subs = 0;
        while (p.is_sub(i + 1 + subs)) ++subs;
        int used = 1 + subs;
        switch (v) {
        case 0: pen_ = Pen{}; break;
        case 1: pen_.flags |= Bold; break;
        case 2: pen_.flags |= Dim; break;
        case 3: pen_.flags |= Italic; break;
        case 4: {
            static constexpr std::uint16_t kStyles[] = {0, Underline, DoubleUnderline, Undercurl, DottedUnderline,
                                                        DashedUnderline};
            const int style = subs > 0 ? p.value[i + 1] : 1;
            // A cell has one underline style at a time, so the old bits go before the new one is
            // set, and `4:0` leaves none. The check also keeps the index inside kStyles.
            if (style <= 5) pen_.flags = static_cast<std::uint16_t>((pen_.flags & ~AllUnderlines) | kStyles[style]);
            break;
        }
        case 7: pen_.flags |= Inverse; break;
        case 8: pen_.flags |= Hidden; break;
        case 9: pen_.flags |= Strikeout; break;
        case 21: pen_.flags = static_cast<std::uint16_t>((pen_.flags & ~AllUnderlines) | DoubleUnderline); break;
        // Bold and dim share this one reset; there is no code here that ends just one of them.
        case 22: pen_.flags &= static_cast<std::uint16_t>(~(Bold | Dim)); break;
        case 23: pen_.flags &= static_cast<std::uint16_t>(~Italic); break;
        case 24: pen_.flags &= static_cast<std::uint16_t>(~AllUnderlines); break;
        case 27: pen_.flags &= static_cast<std::uint16_t>(~Inverse); break;
        case 28: pen_.flags &= static_cast<std::uint16_t>(~Hidden); break;
        case 29: pen_.flags &= static_cast<std::uint16_t>(~Strikeout); break;
        case 39: pen_.fg = NamedColor::Foreground; break;
        case 49: pen_.bg = NamedColor::Background; break;
        case 59: pen_.underline.reset(); break;
        case 38:
        case 48:
        case 58: {
            std::optional<Color> c;
            used = extended(i, subs, c);
            // Ends the whole list, but what earlier parameters did to the pen stays.
            if (used == 0) return;
            if (c) {
                if (v == 38)
                    pen_.fg = *c;
                else if (v == 48)
                    pen_.bg = *c;
                else
                    pen_.underline = *c;
            }
            break;
        }
        default:
            // The eight normal colours map to 0 to 7 and the bright ones to 8 to 15: 94 gives 12,
            // BrightBlue. Codes outside these ranges are passed over together with their
            // subparameters.
            if (v >= 30 && v <= 37)
                pen_.fg = static_cast<NamedColor>(v - 30);
            else if (v >= 40 && v <= 47)
                pen_.bg = static_cast<NamedColor>(v - 40);
            else if (v >= 90 && v <= 97)
                pen_.fg = static_cast<NamedColor>(v - 90 + 8);
            else if (v >= 100 && v <= 107)
                pen_.bg = static_cast<NamedColor>(v - 100 + 8);
            break;
        }
        i += used;
    }
}

}  // namespace vk::vt
