#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/core/modes.h"

namespace vk::terminal {

// The operations the escape-sequence parser drives. Coordinates and counts
// arrive 0-based and already decoded from the sequence's parameters.
class EscapeHandler {
public:
    virtual ~EscapeHandler() = default;

    // Printing. `writeAscii` gets runs of 0x20..0x7E, `writeChars` runs of
    // other printable code points; both mean writeChar for each in turn.
    virtual void writeChar(char32_t cp) = 0;
    virtual void writeChars(std::u32string_view run) = 0;
    virtual void writeAscii(std::string_view run) = 0;

    // Single-character controls.
    virtual void bell() = 0;
    virtual void backspaceReturn() = 0;
    virtual void tab() = 0;
    virtual void lineFeed() = 0;
    virtual void carriageReturn() = 0;
    virtual void shiftOut() = 0;
    virtual void shiftIn() = 0;

    // ESC sequences.
    virtual void saveCursor() = 0;
    virtual void restoreCursor() = 0;
    virtual void index() = 0;
    virtual void nextLine() = 0;
    virtual void setTapStop() = 0;
    virtual void reverseIndex() = 0;
    // G0 to G3 (ESC ( ) * +).
    virtual void designateCharset(int g, char32_t designator) = 0;
    // LS2 and LS3 (ESC n, ESC o): G2 or G3 in use until the next shift.
    virtual void lockingShift(int g) = 0;
    virtual void setAppKeypadMode(bool on) = 0;
    // ESC c: screens, cursor, modes, style, character sets and tab stops as
    // in a new terminal; the scrollback stays.
    virtual void fullReset() = 0;
    // ESC # 8: every cell of the screen an E in the default style, full
    // margins, the cursor home; what alignment checks draw.
    virtual void screenAlignment() = 0;

    // CSI sequences.
    virtual void insertBlankChars(int count) = 0;
    virtual void moveCursorX(int offset) = 0;
    virtual void moveCursorY(int offset) = 0;
    // VPR: down by count rows, bounded by the screen (in origin mode by the
    // region), not by the region's bottom margin.
    virtual void verticalPositionRelative(int count) = 0;
    virtual void cursorNextLine(int count) = 0;
    virtual void cursorPrecedingLine(int count) = 0;
    virtual void setCursorX(int x) = 0;
    virtual void setCursorY(int y) = 0;
    virtual void setCursor(int x, int y) = 0;
    virtual void eraseDisplayBelow() = 0;
    virtual void eraseDisplayAbove() = 0;
    virtual void eraseDisplay() = 0;
    virtual void eraseScrollbackOnly() = 0;
    virtual void eraseLineRight() = 0;
    virtual void eraseLineLeft() = 0;
    virtual void eraseLine() = 0;
    // CSI ? J and CSI ? K (DECSED, DECSEL): as ED and EL with the same
    // parameter (0, 1, 2), keeping the cells printed with protection on.
    virtual void selectiveEraseDisplay(int how) = 0;
    virtual void selectiveEraseLine(int how) = 0;
    // CSI " q (DECSCA): whether what is printed from now on is protected
    // from selective erase.
    virtual void setProtection(bool on) = 0;
    // The columns of the lines inside the margins shift: SL and SR move them
    // all left or right, DECIC and DECDC insert or delete columns at the
    // cursor.
    virtual void scrollLeft(int count) = 0;
    virtual void scrollRight(int count) = 0;
    virtual void insertColumns(int count) = 0;
    virtual void deleteColumns(int count) = 0;
    virtual void insertLines(int count) = 0;
    virtual void deleteLines(int count) = 0;
    virtual void deleteChars(int count) = 0;
    virtual void scrollUp(int count) = 0;
    virtual void scrollDown(int count) = 0;
    virtual void eraseChars(int count) = 0;
    virtual void repeatPreviousCharacter(int count) = 0;
    virtual void sendPrimaryDeviceAttributes() = 0;
    virtual void sendSecondaryDeviceAttributes() = 0;
    virtual void sendTertiaryDeviceAttributes() = 0;
    virtual void sendOperatingStatus() = 0;
    virtual void sendCursorPosition() = 0;
    virtual void sendSize() = 0;
    // CSI ? u: the keyboard protocol's flags in use.
    virtual void sendKeyboardProtocolFlags() = 0;
    // CSI ? Ps n: the DEC statuses, the cursor with its page among them.
    virtual void sendDecStatus(int what) = 0;
    // CSI > q (XTVERSION): the terminal's name and version.
    virtual void sendTerminalVersion() = 0;
    // DECRQM (CSI Ps $ p, CSI ? Ps $ p): whether an ANSI or DEC mode is set.
    virtual void reportMode(int mode, bool dec) = 0;
    // DECRQSS (DCS $ q Pt ST): how the setting Pt is set.
    virtual void reportSetting(std::string_view setting) = 0;
    virtual void clearTabStopUnderCursor() = 0;
    virtual void clearAllTabStops() = 0;
    virtual void tabForward(int count) = 0;
    virtual void tabBackward(int count) = 0;
    // CSI ! p: modes, margins, style, character sets and the saved cursor
    // back to their start; the screen and the cursor stay.
    virtual void softReset() = 0;
    virtual void setInsertMode(bool on) = 0;
    // Top and bottom margin rows; no bottom means the last row.
    virtual void setMargins(int top, std::optional<int> bottom) = 0;
    // A window-size request from the host.
    virtual void resizeWindow(int columns, int rows) = 0;

    // Modes.
    virtual void setCursorKeysMode(bool on) = 0;
    virtual void setOriginMode(bool on) = 0;
    virtual void setAutoWrapMode(bool on) = 0;
    virtual void setCursorVisibleMode(bool on) = 0;
    virtual void setBracketedPasteMode(bool on) = 0;
    virtual void setLineFeedMode(bool on) = 0;
    virtual void setMouseMode(MouseMode mode) = 0;
    virtual void setMouseReportMode(MouseReportMode mode) = 0;
    // An encoding reset: back to the normal one only when it is in use.
    virtual void endMouseReportMode(MouseReportMode mode) = 0;
    // DEC mode 5: the whole screen shown in reverse video.
    virtual void setReverseVideoMode(bool on) = 0;
    virtual void useAltBuffer() = 0;
    virtual void useMainBuffer() = 0;
    // Empties the alternate screen while it is the one shown.
    virtual void clearAltBuffer() = 0;
    // DEC mode 1049: save the cursor, clear the alternate screen and show it;
    // leaving shows the main screen and restores the cursor. Neither does
    // anything when its screen is already the one shown.
    virtual void enterAltBufferSavingCursor() = 0;
    virtual void leaveAltBufferRestoringCursor() = 0;

    // Graphic rendition.
    virtual void resetCursorStyle() = 0;
    virtual void setCursorFlag(std::uint32_t flag, bool on) = 0;
    virtual void setForegroundColor16(int index) = 0;
    virtual void setForegroundColor256(int index) = 0;
    virtual void setForegroundColorRgb(int r, int g, int b) = 0;
    virtual void resetForegroundColor() = 0;
    virtual void setBackgroundColor16(int index) = 0;
    virtual void setBackgroundColor256(int index) = 0;
    virtual void setBackgroundColorRgb(int r, int g, int b) = 0;
    virtual void resetBackgroundColor() = 0;

    // OSC 0 and 2 with a text: the window's title (fields joined again).
    virtual void setTitle(std::string_view title) = 0;
    // OSC sequences the terminal does not consume itself.
    virtual void unknownOSC(const std::string& code, const std::vector<std::string>& fields) = 0;
};

}  // namespace vk::terminal
