#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/core/buffer.h"
#include "terminal/core/escape_handler.h"
#include "terminal/core/escape_parser.h"
#include "terminal/core/input_handler.h"
#include "terminal/core/modes.h"
#include "terminal/core/mouse.h"
#include "terminal/core/observable.h"
#include "terminal/core/tab_stops.h"
#include "terminal/core/terminal_host.h"
#include "terminal/core/terminal_key.h"
#include "terminal/core/terminal_state.h"

namespace vk::terminal {

// The terminal emulator: host output in (UTF-8), screen state and replies
// out; keys, text, pastes and mouse events in, the bytes the host program
// expects out. What goes out goes to its TerminalHost. Single-threaded; the
// host is called synchronously inside the call that caused it and may write
// into, resize or destroy the terminal: a text written during a write is
// parsed after the text in progress, as a stream of its own (a host sequence
// cut by the end of the write still waits for the rest), and a destroyed
// terminal stops at once.
class Terminal final : public Observable, public TerminalState, public EscapeHandler {
public:
    // Resizes never go past this many columns, nor past maxLines rows.
    static constexpr int kMaxColumns = 1000;

    explicit Terminal(int maxLines);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // None (the start) drops what the terminal sends: queries change nothing
    // then. The host outlives its terminal or is unset before it goes.
    void setHost(TerminalHost* host) { host_ = host; }

    void write(std::string_view utf8);
    void write(std::u32string_view text);
    // The size the owner shows, which bounds what the program may ask for
    // (a window-size request only picks a size up to this one).
    void resize(int columns, int rows, int cellWidth = 0, int cellHeight = 0);

    bool keyInput(TerminalKey key, KeyModifiers modifiers = {});
    bool charInput(char32_t code);
    void textInput(std::string_view text);
    bool mouseInput(TerminalMouseButton button, TerminalMouseButtonState state, CellOffset position);

    int maxLines() const { return maxLines_; }
    TerminalTargetPlatform platform() const { return platform_; }
    void setPlatform(TerminalTargetPlatform platform) { platform_ = platform; }
    const TabStops& tabStops() const { return tabStops_; }
    char32_t precedingCodepoint() const { return precedingCodepoint_; }
    // True while a sequence cut by the end of a write waits for the rest.
    bool isInSequence() const { return parser_.isInSequence(); }
    std::string toString() const;

    // TerminalState
    int viewWidth() const override { return viewWidth_; }
    int viewHeight() const override { return viewHeight_; }
    const Buffer& buffer() const override { return *buffer_; }
    Buffer& buffer() { return *buffer_; }
    bool isUsingAltBuffer() const override { return buffer_ == altBuffer_.get(); }
    const CursorStyle& cursorStyle() const override { return cursorStyle_; }
    bool lineFeedMode() const override { return lineFeedMode_; }
    // ANSI mode 4: printed characters push the rest of the line right.
    bool insertMode() const { return insertMode_; }
    bool originMode() const override { return originMode_; }
    bool autoWrapMode() const override { return autoWrapMode_; }
    bool cursorVisibleMode() const override { return cursorVisibleMode_; }
    bool cursorKeysMode() const override { return cursorKeysMode_; }
    bool appKeypadMode() const override { return appKeypadMode_; }
    bool bracketedPasteMode() const override { return bracketedPasteMode_; }
    MouseMode mouseMode() const override { return mouseMode_; }
    MouseReportMode mouseReportMode() const override { return mouseReportMode_; }
    // DEC mode 5: the screen is to be drawn with foreground and background
    // swapped (a visual bell flashes it).
    bool reverseVideoMode() const { return reverseVideoMode_; }

    // EscapeHandler
    void writeChar(char32_t cp) override;
    void writeChars(std::u32string_view run) override;
    void writeAscii(std::string_view run) override;
    void bell() override;
    void backspaceReturn() override { buffer_->moveCursorX(-1); }
    void tab() override;
    void lineFeed() override { buffer_->lineFeed(); }
    void carriageReturn() override { buffer_->setCursorX(0); }
    void shiftOut() override { buffer_->charset().use(1); }
    void shiftIn() override { buffer_->charset().use(0); }
    void saveCursor() override { buffer_->saveCursor(); }
    void restoreCursor() override { buffer_->restoreCursor(); }
    void index() override { buffer_->index(); }
    void nextLine() override;
    void setTapStop() override { tabStops_.setAt(buffer_->cursorX()); }
    void reverseIndex() override { buffer_->reverseIndex(); }
    void designateCharset(int g, char32_t designator) override { buffer_->charset().designate(g, designator); }
    void lockingShift(int g) override { buffer_->charset().use(g); }
    void setAppKeypadMode(bool on) override { appKeypadMode_ = on; }
    void fullReset() override;
    void screenAlignment() override { buffer_->fillWithAlignmentPattern(); }
    void softReset() override;
    void setInsertMode(bool on) override { insertMode_ = on; }
    void tabForward(int count) override;
    void tabBackward(int count) override;
    void insertBlankChars(int count) override { buffer_->insertBlankChars(count); }
    void moveCursorX(int offset) override { buffer_->moveCursorX(offset); }
    void moveCursorY(int offset) override { buffer_->moveCursorY(offset); }
    void verticalPositionRelative(int count) override;
    void cursorNextLine(int count) override;
    void cursorPrecedingLine(int count) override;
    void setCursorX(int x) override { buffer_->setCursorX(x); }
    // Rows count from the top margin in origin mode, as for CUP.
    void setCursorY(int y) override { buffer_->setCursor(buffer_->cursorX(), y); }
    void setCursor(int x, int y) override { buffer_->setCursor(x, y); }
    void eraseDisplayBelow() override { buffer_->eraseDisplayFromCursor(); }
    void eraseDisplayAbove() override { buffer_->eraseDisplayToCursor(); }
    void eraseDisplay() override { buffer_->eraseDisplay(); }
    void eraseScrollbackOnly() override { buffer_->clearScrollback(); }
    void eraseLineRight() override { buffer_->eraseLineFromCursor(); }
    void eraseLineLeft() override { buffer_->eraseLineToCursor(); }
    void eraseLine() override { buffer_->eraseLine(); }
    void selectiveEraseDisplay(int how) override;
    void selectiveEraseLine(int how) override;
    void setProtection(bool on) override { cursorStyle_.setFlag(CellFlags::eraseProtected, on); }
    void scrollLeft(int count) override { buffer_->shiftColumns(0, count, false); }
    void scrollRight(int count) override { buffer_->shiftColumns(0, count, true); }
    void insertColumns(int count) override { buffer_->shiftColumns(buffer_->cursorX(), count, true); }
    void deleteColumns(int count) override { buffer_->shiftColumns(buffer_->cursorX(), count, false); }
    void insertLines(int count) override { buffer_->insertLines(count); }
    void deleteLines(int count) override { buffer_->deleteLines(count); }
    void deleteChars(int count) override { buffer_->deleteChars(count); }
    void scrollUp(int count) override { buffer_->scrollUp(count); }
    void scrollDown(int count) override { buffer_->scrollDown(count); }
    void eraseChars(int count) override { buffer_->eraseChars(count); }
    void repeatPreviousCharacter(int count) override;
    void sendPrimaryDeviceAttributes() override;
    void sendSecondaryDeviceAttributes() override;
    void sendTertiaryDeviceAttributes() override;
    void sendOperatingStatus() override;
    void sendCursorPosition() override;
    void sendSize() override;
    void sendKeyboardProtocolFlags() override;
    void sendDecStatus(int what) override;
    void sendTerminalVersion() override;
    void reportMode(int mode, bool dec) override;
    void reportSetting(std::string_view setting) override;
    void clearTabStopUnderCursor() override { tabStops_.clearAt(buffer_->cursorX()); }
    void clearAllTabStops() override { tabStops_.clearAll(); }
    void setMargins(int top, std::optional<int> bottom) override;
    void resizeWindow(int columns, int rows) override;
    void setCursorKeysMode(bool on) override { cursorKeysMode_ = on; }
    void setOriginMode(bool on) override;
    void setAutoWrapMode(bool on) override;
    void setCursorVisibleMode(bool on) override { cursorVisibleMode_ = on; }
    void setBracketedPasteMode(bool on) override { bracketedPasteMode_ = on; }
    void setLineFeedMode(bool on) override { lineFeedMode_ = on; }
    void setMouseMode(MouseMode mode) override { mouseMode_ = mode; }
    void setMouseReportMode(MouseReportMode mode) override { mouseReportMode_ = mode; }
    void endMouseReportMode(MouseReportMode mode) override {
        if (mouseReportMode_ == mode) mouseReportMode_ = MouseReportMode::normal;
    }
    void setReverseVideoMode(bool on) override { reverseVideoMode_ = on; }
    void useAltBuffer() override { switchTo(*altBuffer_); }
    void useMainBuffer() override { switchTo(*mainBuffer_); }
    void clearAltBuffer() override {
        if (isUsingAltBuffer()) altBuffer_->clear();
    }
    void enterAltBufferSavingCursor() override;
    void leaveAltBufferRestoringCursor() override;
    // Protection is not a graphic rendition: SGR 0 leaves it.
    void resetCursorStyle() override {
        cursorStyle_ = CursorStyle{0, 0, cursorStyle_.attrs & CellFlags::eraseProtected};
    }
    void setCursorFlag(std::uint32_t flag, bool on) override { cursorStyle_.setFlag(flag, on); }
    void setForegroundColor16(int index) override;
    void setForegroundColor256(int index) override;
    void setForegroundColorRgb(int r, int g, int b) override;
    void resetForegroundColor() override { cursorStyle_.foreground = 0; }
    void setBackgroundColor16(int index) override;
    void setBackgroundColor256(int index) override;
    void setBackgroundColorRgb(int r, int g, int b) override;
    void resetBackgroundColor() override { cursorStyle_.background = 0; }
    void setTitle(std::string_view title) override;
    void unknownOSC(const std::string& code, const std::vector<std::string>& fields) override;

private:
    friend class Buffer;
    struct Life {
        bool alive = true;
    };

    void sendToHost(std::string_view text);
    // The modes DECRQM knows: 1 set, 2 reset, 0 not a mode of this terminal.
    int modeState(int mode, bool dec) const;
    std::string sgrSetting() const;
    void switchTo(Buffer& buffer);
    void drain(const bool& alive);
    void applySize(int columns, int rows, int cellWidth, int cellHeight);

    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    TerminalHost* host_ = nullptr;
    int maxLines_;
    int viewWidth_ = 80;
    int viewHeight_ = 24;
    int windowColumns_ = 80;
    int windowRows_ = 24;
    CursorStyle cursorStyle_;
    bool lineFeedMode_ = false;
    bool insertMode_ = false;
    bool originMode_ = false;
    bool reverseVideoMode_ = false;
    bool autoWrapMode_ = true;
    bool cursorVisibleMode_ = true;
    bool cursorKeysMode_ = false;
    bool appKeypadMode_ = false;
    bool bracketedPasteMode_ = false;
    MouseMode mouseMode_ = MouseMode::none;
    MouseReportMode mouseReportMode_ = MouseReportMode::normal;
    TerminalTargetPlatform platform_ = TerminalTargetPlatform::unknown;
    char32_t precedingCodepoint_ = 0;
    TabStops tabStops_;
    std::unique_ptr<TerminalMouseHandler> mouseHandler_;
    std::unique_ptr<Buffer> mainBuffer_;
    std::unique_ptr<Buffer> altBuffer_;
    Buffer* buffer_ = nullptr;
    EscapeParser parser_{*this};
    bool writing_ = false;
    std::string pendingWrites_;
};

}  // namespace vk::terminal
