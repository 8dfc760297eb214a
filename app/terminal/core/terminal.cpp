/*
 * Keeps the state of a terminal screen while parsed program output changes it, and turns user
 * input into bytes for the program. Text enters through write, the parser calls back into the
 * handler methods, and these change the modes, the cursor style or whichever of the two buffers
 * buffer_ points at. Replies and input share one way out, sendToHost. The host may re-enter or
 * destroy the terminal from a callback, so nested writes are queued, and code that goes on after a
 * callback first checks a shared alive flag.
 */
#include "terminal/core/terminal.h"

#include <algorithm>
#include <cstdio>

#include "terminal/core/escape_emitter.h"
#include "terminal/core/utf8.h"

namespace vk::terminal {

// Both buffers are handed *this, so the height is settled before they are made. With maxLines 10
// the default 24 rows become 10; a maxLines of 0 or less counts as 1.
Terminal::Terminal(int maxLines) : maxLines_(std::max(maxLines, 1)) {
    viewHeight_ = std::min(viewHeight_, maxLines_);
    windowRows_ = viewHeight_;
    mouseHandler_ = makeDefaultMouseHandler();
    mainBuffer_ = std::make_unique<Buffer>(*this, maxLines_, false);
    altBuffer_ = std::make_unique<Buffer>(*this, maxLines_, true);
    buffer_ = mainBuffer_.get();
}

// A write or resize still on the stack holds its own reference to this flag, so it can read it
// after the terminal is gone.
Terminal::~Terminal() { life_->alive = false; }

void Terminal::write(std::string_view utf8) {
    // A nested call comes from a callback while the parser is in mid-text. Parsing here would mix
    // the two texts, so the new one waits for drain.
    if (writing_) {
        pendingWrites_.append(utf8);
        return;
    }
    // The local shared_ptr keeps the flag readable even if a callback destroys this object; life_
    // itself would be gone by then.
    const std::shared_ptr<Life> life = life_;
    const bool& alive = life->alive;
    writing_ = true;
    try {
        parser_.write(utf8, alive);
        if (alive) drain(alive);
    } catch (...) {
        // Without this reset, every later write would only be queued and never parsed. The queued
        // texts are dropped with the failed one.
        if (alive) {
            writing_ = false;
            pendingWrites_.clear();
        }
        throw;
    }
    if (alive) writing_ = false;
}

// Parses queued texts until none is left, then tells the listeners. They may write too, so the
// queue is looked at once more after them and the loop ends only when it is still empty.
void Terminal::drain(const bool& alive) {
    for (;;) {
        while (!pendingWrites_.empty()) {
            std::string chunk;
            // The swap leaves pendingWrites_ empty to collect what callbacks write during the
            // parse, while chunk stays unchanged under the parser.
            chunk.swap(pendingWrites_);
            parser_.writeSeparately(chunk, alive);
            if (!alive) return;
        }
        if (!notifyListeners(alive)) return;
        if (pendingWrites_.empty()) return;
    }
}

// The temporary UTF-8 string lives until the inner write returns, so the view into it stays valid;
// a nested call copies it into the queue.
void Terminal::write(std::u32string_view text) { write(std::string_view(toUtf8(text))); }

void Terminal::resize(int columns, int rows, int cellWidth, int cellHeight) {
    columns = std::clamp(columns, 1, kMaxColumns);
    rows = std::clamp(rows, 1, maxLines_);
    // Remembered as the bounds for resizeWindow. They are taken after the clamp, so both are at
    // least 1.
    windowColumns_ = columns;
    windowRows_ = rows;
    applySize(columns, rows, cellWidth, cellHeight);
}

void Terminal::applySize(int columns, int rows, int cellWidth, int cellHeight) {
    if (host_) {
        // sizeChanging may destroy the terminal, and no member may be touched after that.
        const std::shared_ptr<Life> life = life_;
        host_->sizeChanging(columns, rows, cellWidth, cellHeight);
        if (!life->alive) return;
    }
    // Read the size only now: the host may have resized the terminal.
    const int oldColumns = viewWidth_;
    const int oldRows = viewHeight_;
    // The hidden buffer is resized as well, so switching screens later needs no size change. The
    // view fields keep the old size until both are done.
    altBuffer_->resize(oldColumns, oldRows, columns, rows);
    mainBuffer_->resize(oldColumns, oldRows, columns, rows);
    viewWidth_ = columns;
    viewHeight_ = rows;
    if (isUsingAltBuffer()) altBuffer_->clearScrollback();
    // Margins set for the old height could lie outside the new one, so both buffers lose theirs.
    altBuffer_->resetVerticalMargins();
    mainBuffer_->resetVerticalMargins();
}

// Returns false, with nothing sent, when the key has no translation under the current modes and
// platform. True means it was translated, even if no host is set to receive it.
bool Terminal::keyInput(TerminalKey key, KeyModifiers modifiers) {
    const std::optional<std::string> text = translateKey(key, modifiers, keyInputModesOf(*this), platform_);
    if (!text) return false;
    sendToHost(*text);
    return true;
}

// Maps a character typed with Ctrl to its control byte: 'a' (0x61) gives 0x01 and '[' (0x5B) gives
// 0x1B, which is ESC. Anything else, capital letters included, returns false and sends nothing.
bool Terminal::charInput(char32_t code) {
    char c;
    if (code >= 0x61 && code <= 0x7A)
        c = static_cast<char>(code - 0x60);
    else if (code >= 0x5B && code <= 0x5F)
        c = static_cast<char>(code - 0x40);
    else
        return false;
    // The length is given because c is a single byte without a terminator.
    sendToHost(std::string_view(&c, 1));
    return true;
}

void Terminal::textInput(std::string_view text) { sendToHost(text); }

bool Terminal::mouseInput(TerminalMouseButton button, TerminalMouseButtonState state, CellOffset position) {
    const TerminalMouseEvent event{button, state, position, *this};
    const std::optional<std::string> report = mouseHandler_->call(event);
    if (!report) return false;
    sendToHost(*report);
    return true;
}

std::string Terminal::toString() const {
    char hash[32];
    // The mask keeps 28 bits, so at most seven hex digits are written.
    std::snprintf(hash, sizeof hash, "%zx", std::hash<const void*>{}(this) & 0xFFFFFFF);
    return "Terminal(#" + std::string(hash) + ", " + std::to_string(viewWidth_) + " x " + std::to_string(viewHeight_) +
           ", " + std::to_string(buffer_->height()) + " lines)";
}

// The host may destroy the terminal inside toProgram, so callers make this their last use of any
// member.
void Terminal::sendToHost(std::string_view text) {
    if (host_) host_->toProgram(text);
}

void Terminal::bell() {
    if (host_) host_->bell();
}

// Goes through writeChars so that the character is also remembered for a repeat.
void Terminal::writeChar(char32_t cp) { writeChars(std::u32string_view(&cp, 1)); }

void Terminal::writeChars(std::u32string_view run) {
    // A repeat repeats the last character that took cells as it was shown,
    // not a mark joined to it nor a character that did not fit.
    if (const char32_t last = buffer_->writeChars(run)) precedingCodepoint_ = last;
}

void Terminal::writeAscii(std::string_view run) {
    // Stored as shown: a line-drawing set maps the letters.
    if (const char32_t last = buffer_->writeAscii(run)) precedingCodepoint_ = last;
}

void Terminal::tab() {
    const int cols = viewWidth_;
    // The search starts one column on, so a stop under the cursor is not found again. At 80
    // columns with the default stops, column 5 goes to 8, while column 76 finds none and goes to
    // 79.
    const int stop = tabStops_.find(buffer_->cursorX() + 1, std::min(TabStops::kColumns, cols));
    // Without a stop ahead the tab ends in the last column; it never wraps,
    // and a wrap already pending stays so.
    if (buffer_->storedCursorX() >= cols) return;
    buffer_->setCursorX(stop >= 0 ? stop : cols - 1);
}

void Terminal::tabForward(int count) {
    // Capping at the width bounds the work for a huge count; no row has more stops than columns.
    for (int i = 0; i < std::min(count, viewWidth_); ++i) tab();
}

void Terminal::tabBackward(int count) {
    // At a pending wrap the cursor stays, still waiting to wrap.
    if (buffer_->storedCursorX() >= viewWidth_) return;
    int x = buffer_->cursorX();
    // Each round steps off the current column, then walks left to a stop or to column 0. With the
    // default stops, two rounds from column 20 end at 8.
    for (int i = 0; i < count && x > 0; ++i) {
        --x;
        while (x > 0 && !tabStops_.isSetAt(x)) --x;
    }
    buffer_->setCursorX(x);
}

void Terminal::fullReset() {
    softReset();
    lineFeedMode_ = false;
    bracketedPasteMode_ = false;
    mouseMode_ = MouseMode::none;
    mouseReportMode_ = MouseReportMode::normal;
    precedingCodepoint_ = 0;
    reverseVideoMode_ = false;
    tabStops_ = TabStops{};
    // Set directly and not through switchTo, so nothing of the alternate screen's cursor is
    // carried over. Both buffers are then reset, and softReset has already run on the one that was
    // active.
    buffer_ = mainBuffer_.get();
    altBuffer_->reset();
    mainBuffer_->reset();
}

// Touches the active buffer only. Tab stops, line feed mode, bracketed paste and the mouse modes
// survive.
void Terminal::softReset() {
    // DECSTR leaves reverse video as it is; only a full reset ends it.
    insertMode_ = false;
    originMode_ = false;
    autoWrapMode_ = true;
    cursorVisibleMode_ = true;
    cursorKeysMode_ = false;
    appKeypadMode_ = false;
    cursorStyle_.reset();
    buffer_->softReset();
}

// The true argument is what sets these apart from the plain erases, which call the same Buffer
// methods without it. An unknown value does nothing.
void Terminal::selectiveEraseDisplay(int how) {
    switch (how) {
        case 0: buffer_->eraseDisplayFromCursor(true); break;
        case 1: buffer_->eraseDisplayToCursor(true); break;
        case 2: buffer_->eraseDisplay(true); break;
        case 3: buffer_->clearScrollback(); break;
        default: break;
    }
}

void Terminal::selectiveEraseLine(int how) {
    switch (how) {
        case 0: buffer_->eraseLineFromCursor(true); break;
        case 1: buffer_->eraseLineToCursor(true); break;
        case 2: buffer_->eraseLine(true); break;
        default: break;
    }
}

void Terminal::nextLine() {
    buffer_->index();
    buffer_->setCursorX(0);
}

void Terminal::verticalPositionRelative(int count) {
    const int last = originMode_ ? buffer_->marginBottom() : viewHeight_ - 1;
    const int y = buffer_->cursorY();
    // The inner max keeps a cursor already below the region from being pulled up: with the bottom
    // margin at 10, row 15 plus 3 stays at 15. Without origin mode on 24 rows, row 20 plus 10
    // stops at 23.
    buffer_->setCursorY(std::min(y + count, std::max(last, y)));
}

void Terminal::cursorNextLine(int count) {
    buffer_->moveCursorY(count);
    buffer_->setCursorX(0);
}

void Terminal::cursorPrecedingLine(int count) {
    buffer_->moveCursorY(-count);
    buffer_->setCursorX(0);
}

void Terminal::repeatPreviousCharacter(int count) {
    if (precedingCodepoint_ == 0) return;
    // Bounded by the screen: a host cannot make one short sequence print
    // without end.
    std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(viewWidth_) * viewHeight_);
    const char32_t cp = precedingCodepoint_;
    if (cp >= 0x20 && cp < 0x7F) {
        // Built once at the largest size needed and then reused: 10000 repeats go out as 4096,
        // 4096 and 1808 characters.
        const std::string chunk(static_cast<std::size_t>(std::min<std::int64_t>(n, 4096)), static_cast<char>(cp));
        while (n > 0) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::int64_t>(n, 4096));
            // Straight to the buffer, so precedingCodepoint_ stays as it was and a further repeat
            // prints the same character.
            buffer_->writeAscii(std::string_view(chunk.data(), k));
            n -= static_cast<std::int64_t>(k);
        }
        return;
    }
    for (; n > 0; --n) buffer_->writeChar(cp);
}

void Terminal::sendPrimaryDeviceAttributes() { sendToHost(EscapeEmitter::primaryDeviceAttributes()); }
void Terminal::sendSecondaryDeviceAttributes() { sendToHost(EscapeEmitter::secondaryDeviceAttributes()); }
void Terminal::sendTertiaryDeviceAttributes() { sendToHost(EscapeEmitter::tertiaryDeviceAttributes()); }
void Terminal::sendOperatingStatus() { sendToHost(EscapeEmitter::operatingStatus()); }
void Terminal::sendCursorPosition() {
    // In origin mode rows count from the region's top, as CUP takes them.
    const int y = buffer_->cursorY() - (originMode_ ? buffer_->marginTop() : 0);
    sendToHost(EscapeEmitter::cursorPosition(buffer_->cursorX(), y));
}
// Height goes first here, the reverse of the order resize takes.
void Terminal::sendSize() { sendToHost(EscapeEmitter::size(viewHeight_, viewWidth_)); }
void Terminal::sendKeyboardProtocolFlags() { sendToHost(EscapeEmitter::keyboardProtocolFlags()); }
void Terminal::sendTerminalVersion() { sendToHost(EscapeEmitter::terminalVersion()); }

// Only request 6 depends on the cursor; the others get a fixed text, and an empty one means no
// reply is sent.
void Terminal::sendDecStatus(int what) {
    if (what == 6) {
        const int y = buffer_->cursorY() - (originMode_ ? buffer_->marginTop() : 0);
        sendToHost(EscapeEmitter::extendedCursorPosition(buffer_->cursorX(), y));
        return;
    }
    const std::string_view status = EscapeEmitter::decStatus(what);
    if (!status.empty()) sendToHost(status);
}

// The mouse modes share one field, so at most one of 9, 1000, 1002 and 1003 reports as set; the
// same holds for 1005, 1006 and 1015. The number alone is not enough: 4 is insert mode as an ANSI
// mode but unknown as a DEC one.
int Terminal::modeState(int mode, bool dec) const {
    const auto state = [](bool on) { return on ? 1 : 2; };
    if (!dec) {
        if (mode == 4) return state(insertMode_);
        if (mode == 20) return state(lineFeedMode_);
        return 0;
    }
    switch (mode) {
        case 1: return state(cursorKeysMode_);
        case 5: return state(reverseVideoMode_);
        case 6: return state(originMode_);
        case 7: return state(autoWrapMode_);
        case 9: return state(mouseMode_ == MouseMode::clickOnly);
        case 25: return state(cursorVisibleMode_);
        case 47:
        case 1047:
        case 1049: return state(isUsingAltBuffer());
        case 66: return state(appKeypadMode_);
        case 1000: return state(mouseMode_ == MouseMode::upDownScroll);
        case 1002: return state(mouseMode_ == MouseMode::upDownScrollDrag);
        case 1003: return state(mouseMode_ == MouseMode::upDownScrollMove);
        case 1005: return state(mouseReportMode_ == MouseReportMode::utf);
        case 1006: return state(mouseReportMode_ == MouseReportMode::sgr);
        case 1015: return state(mouseReportMode_ == MouseReportMode::urxvt);
        case 2004: return state(bracketedPasteMode_);
        default: return 0;
    }
}

void Terminal::reportMode(int mode, bool dec) {
    sendToHost(EscapeEmitter::modeReport(mode, dec, modeState(mode, dec)));
}

std::string Terminal::sgrSetting() const {
    // The attributes in the order xterm gives them, then the colours.
    namespace F = CellFlags;
    static constexpr std::pair<std::uint32_t, const char*> kAttributes[] = {
        {F::bold, "1"},      {F::underline, "4"}, {F::blink, "5"},  {F::inverse, "7"},
        {F::invisible, "8"}, {F::faint, "2"},     {F::italic, "3"}, {F::strikethrough, "9"},
    };
    // The leading 0 resets first, so the text describes the whole style: bold with named
    // foreground 1 gives "0;1;31m".
    std::string out = "0";
    for (const auto& [flag, code] : kAttributes)
        if (cursorStyle_.attrs & flag) out.append(";").append(code);
    // The type bits of the word choose the form and the rest is the value. Named colours 8 to 15
    // use the bright codes, so foreground 9 becomes 30 + 60 + 9 - 8 = 91. Palette background 196
    // becomes "48:5:196".
    const auto color = [&](std::uint32_t word, int base) {
        const std::uint32_t v = word & CellColor::valueMask;
        switch (word & CellColor::typeMask) {
            case CellColor::named:
                out += ";" + std::to_string(v < 8 ? base + static_cast<int>(v) : base + 60 + static_cast<int>(v) - 8);
                break;
            case CellColor::palette: out += ";" + std::to_string(base + 8) + ":5:" + std::to_string(v); break;
            case CellColor::rgb:
                // The empty field after the 2 is the colour space, so red, green and blue follow
                // two colons, as in "38:2::255:128:0".
                out += ";" + std::to_string(base + 8) + ":2::" + std::to_string(v >> 16) + ":" +
                       std::to_string((v >> 8) & 0xFF) + ":" + std::to_string(v & 0xFF);
                break;
            default: break;
        }
    };
    color(cursorStyle_.foreground, 30);
    color(cursorStyle_.background, 40);
    return out + "m";
}

// Margins are stored from 0 and reported from 1, so a full 24-row region answers "1;24r". For an
// unknown setting the answer stays empty and a report is still sent.
void Terminal::reportSetting(std::string_view setting) {
    std::string answer;
    if (setting == "m")
        answer = sgrSetting();
    else if (setting == "r")
        answer = std::to_string(buffer_->marginTop() + 1) + ";" + std::to_string(buffer_->marginBottom() + 1) + "r";
    else if (setting == "s")
        // No left and right margins but the screen's edges.
        answer = "1;" + std::to_string(viewWidth_) + "s";
    else if (setting == "\"q")
        answer = (cursorStyle_.attrs & CellFlags::eraseProtected) ? "1\"q" : "0\"q";
    sendToHost(EscapeEmitter::settingReport(answer));
}

void Terminal::setMargins(int top, std::optional<int> bottom) {
    // A region of fewer than two rows is no region: the request is ignored.
    // A region set puts the cursor at its home, as a new origin would.
    top = std::max(top, 0);
    int last = bottom.value_or(viewHeight_ - 1);
    // A bottom outside the screen means the last row: on 24 rows, 40 becomes 23. A request such as
    // top 10, bottom 10 then returns below with margins and cursor untouched.
    if (last < 0 || last >= viewHeight_) last = viewHeight_ - 1;
    if (top >= last) return;
    buffer_->setVerticalMargins(top, last);
    buffer_->setCursor(0, 0);
}

void Terminal::setAutoWrapMode(bool on) {
    autoWrapMode_ = on;
    // Turned off, a wrap that was waiting will not come: the cursor is in the
    // last column.
    if (!on) buffer_->endPendingWrap();
}

void Terminal::setOriginMode(bool on) {
    // Set before the cursor moves, because setCursor counts rows by the mode in force.
    originMode_ = on;
    buffer_->setCursor(0, 0);
}

void Terminal::enterAltBufferSavingCursor() {
    // A second enter must not save again or clear what the program has already drawn. The save
    // comes before the switch, so it is kept in the main buffer.
    if (isUsingAltBuffer()) return;
    buffer_->saveCursor();
    altBuffer_->clear();
    switchTo(*altBuffer_);
}

void Terminal::leaveAltBufferRestoringCursor() {
    if (!isUsingAltBuffer()) return;
    // Switching first makes buffer_ the main buffer, where the cursor was saved; the restore then
    // replaces the cursor state the switch brought along.
    switchTo(*mainBuffer_);
    buffer_->restoreCursor();
}

void Terminal::switchTo(Buffer& buffer) {
    // The two screens share one cursor: a program that switches and goes on
    // writing continues where it was.
    if (&buffer == buffer_) return;
    // Must run while buffer_ still points at the screen being left.
    buffer.takeSharedStateFrom(*buffer_);
    buffer_ = &buffer;
}

void Terminal::resizeWindow(int columns, int rows) {
    // A program may make its screen smaller than the window it is shown in,
    // never larger: every cell it could ask for past the window would cost
    // memory in both screens and show nowhere. 0 keeps that side as it is.
    columns = columns <= 0 ? viewWidth_ : std::min(columns, windowColumns_);
    rows = rows <= 0 ? viewHeight_ : std::min(rows, windowRows_);
    // Not through resize, which would lower the window bounds too and keep the program from
    // growing its screen back.
    applySize(columns, rows, 0, 0);
}

// The mask keeps the index within 0 to 15, so it cannot reach the type bits; the 256-colour
// setters ignore an index out of range instead.
void Terminal::setForegroundColor16(int index) { cursorStyle_.foreground = CellColor::named | (index & 0xF); }
void Terminal::setForegroundColor256(int index) {
    if (index >= 0 && index <= 255) cursorStyle_.foreground = CellColor::palette | static_cast<std::uint32_t>(index);
}
void Terminal::setForegroundColorRgb(int r, int g, int b) {
    // Each channel is clamped before it is shifted, so it cannot spill into its neighbour: 255,
    // 128, 0 packs to 0xFF8000, and 300 counts as 255.
    cursorStyle_.foreground = CellColor::rgb | static_cast<std::uint32_t>(std::clamp(r, 0, 255) << 16 |
                                                                            std::clamp(g, 0, 255) << 8 |
                                                                            std::clamp(b, 0, 255));
}
void Terminal::setBackgroundColor16(int index) { cursorStyle_.background = CellColor::named | (index & 0xF); }
void Terminal::setBackgroundColor256(int index) {
    if (index >= 0 && index <= 255) cursorStyle_.background = CellColor::palette | static_cast<std::uint32_t>(index);
}
void Terminal::setBackgroundColorRgb(int r, int g, int b) {
    cursorStyle_.background = CellColor::rgb | static_cast<std::uint32_t>(std::clamp(r, 0, 255) << 16 |
                                                                            std::clamp(g, 0, 255) << 8 |
                                                                            std::clamp(b, 0, 255));
}

void Terminal::setTitle(std::string_view title) {
    if (host_) host_->titleChanged(title);
}

void Terminal::unknownOSC(const std::string& code, const std::vector<std::string>& fields) {
    // A clipboard load names its selection first and its data last; with no
    // data there is nothing to load. A query ("?") gets no answer: what the
    // user copied is not the program's to read.
    if (code != "52" || !host_ || fields.empty() || fields.back().empty() || fields.back() == "?") return;
    // Passed on still in Base64: fields "c" and "aGk=" hand over "aGk=".
    host_->clipboardStore(fields.back());
}

}  // namespace vk::terminal
