/*
 * Feeds bytes to the escape parser and compares the handler calls it makes with an expected list,
 * without a terminal behind it. A recording handler turns each call into a short word, and the
 * words joined by spaces form the expected text. One table of byte fixtures serves twice: written
 * whole, then split at each position and byte by byte, which shows that the parser keeps its state
 * between writes. The remaining tests cover the limits on parameters, sequence length and OSC
 * data, and check that output after a dropped sequence is shown again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/core/escape_parser.h"
#include "terminal/core/utf8.h"

namespace vk::terminal {
namespace {

// Records every call as a short text; printed characters are merged into one
// "print(...)" entry so that how the parser batches them does not matter.
class Recorder : public EscapeHandler {
public:
    // One entry per call in the order made, except that neighbouring prints share an entry. Tests
    // may clear it to look only at later calls.
    std::vector<std::string> calls;

    std::string joined() const {
        std::string out;
        for (const auto& c : calls) out += (out.empty() ? "" : " ") + c;
        return out;
    }

    void writeChar(char32_t cp) override { printed(std::u32string(1, cp)); }
    void writeChars(std::u32string_view run) override { printed(run); }
    // The three print calls all end in printed, so a fixture does not depend on which of them the
    // parser picks. ASCII is valid UTF-8, so decoding gives one character per byte.
    void writeAscii(std::string_view run) override { printed(decodeUtf8(run)); }
    void bell() override { add("bell"); }
    void backspaceReturn() override { add("bs"); }
    void tab() override { add("tab"); }
    void lineFeed() override { add("lf"); }
    void carriageReturn() override { add("cr"); }
    void shiftOut() override { add("so"); }
    void shiftIn() override { add("si"); }
    void saveCursor() override { add("save"); }
    void restoreCursor() override { add("restore"); }
    void index() override { add("index"); }
    void nextLine() override { add("nextLine"); }
    void setTapStop() override { add("setTab"); }
    void reverseIndex() override { add("ri"); }
    void fullReset() override { add("ris"); }
    void screenAlignment() override { add("decaln"); }
    void softReset() override { add("decstr"); }
    // On and off are recorded as 1 and 0, here and in the other mode calls.
    void setInsertMode(bool on) override { add("irm(" + n(on) + ")"); }
    void tabForward(int count) override { add("cht(" + n(count) + ")"); }
    void tabBackward(int count) override { add("cbt(" + n(count) + ")"); }
    void designateCharset(int g, char32_t d) override {
        add("charset(" + n(g) + "," + toUtf8(std::u32string(1, d)) + ")");
    }
    void setAppKeypadMode(bool on) override { add("keypad(" + n(on) + ")"); }
    void insertBlankChars(int c) override { add("ich(" + n(c) + ")"); }
    // The parser turns direction into a sign: CSI 3 C gives mx(3) and CSI D gives mx(-1). A
    // missing or zero count becomes 1 for these moves.
    void moveCursorX(int o) override { add("mx(" + n(o) + ")"); }
    void moveCursorY(int o) override { add("my(" + n(o) + ")"); }
    void cursorNextLine(int c) override { add("cnl(" + n(c) + ")"); }
    void cursorPrecedingLine(int c) override { add("cpl(" + n(c) + ")"); }
    // Counts from 0 and never gets a negative value from CSI G: 0 and a missing parameter both
    // give x(0), and 7 gives x(6).
    void setCursorX(int x) override { add("x(" + n(x) + ")"); }
    // Unlike the column, an explicit 0 arrives as -1 here, so a handler has to limit the row
    // itself.
    void setCursorY(int y) override { add("y(" + n(y) + ")"); }
    // Column first, although the sequence gives the row first: CSI 5;3H is recorded as cup(2,4). A
    // sequence with three parameters whose second is empty goes to cup(0,0).
    void setCursor(int x, int y) override { add("cup(" + n(x) + "," + n(y) + ")"); }
    // Chosen for CSI J with no parameter and also for two parameters, whatever the first says. An
    // unknown single value such as 9 makes no call.
    void eraseDisplayBelow() override { add("ed0"); }
    void eraseDisplayAbove() override { add("ed1"); }
    void eraseDisplay() override { add("ed2"); }
    void eraseScrollbackOnly() override { add("ed3"); }
    void eraseLineRight() override { add("el0"); }
    void eraseLineLeft() override { add("el1"); }
    void eraseLine() override { add("el2"); }
    // Reached by the ? prefix, with the parameter passed on as it is. The > prefix on the same
    // final byte makes no call.
    void selectiveEraseDisplay(int how) override { add("sed(" + n(how) + ")"); }
    void selectiveEraseLine(int how) override { add("sel(" + n(how) + ")"); }
    void setProtection(bool on) override { add("protect(" + n(on) + ")"); }
    // Told apart from inserting blanks by the space before the final @; a missing count becomes 1.
    void scrollLeft(int c) override { add("sl(" + n(c) + ")"); }
    void scrollRight(int c) override { add("sr(" + n(c) + ")"); }
    void insertColumns(int c) override { add("decic(" + n(c) + ")"); }
    void deleteColumns(int c) override { add("decdc(" + n(c) + ")"); }
    void insertLines(int c) override { add("il(" + n(c) + ")"); }
    // A missing count becomes 1, but an explicit 0 is passed through: CSI 0 M gives dl(0).
    // Handlers of these line and character edits must settle what 0 means.
    void deleteLines(int c) override { add("dl(" + n(c) + ")"); }
    void deleteChars(int c) override { add("dch(" + n(c) + ")"); }
    void scrollUp(int c) override { add("su(" + n(c) + ")"); }
    void scrollDown(int c) override { add("sd(" + n(c) + ")"); }
    void eraseChars(int c) override { add("ech(" + n(c) + ")"); }
    // Here an explicit 0 is already raised to 1 by the parser, unlike the counts for inserting and
    // deleting.
    void repeatPreviousCharacter(int c) override { add("rep(" + n(c) + ")"); }
    void sendPrimaryDeviceAttributes() override { add("da1"); }
    void sendSecondaryDeviceAttributes() override { add("da2"); }
    void sendTertiaryDeviceAttributes() override { add("da3"); }
    void sendOperatingStatus() override { add("dsr5"); }
    void sendCursorPosition() override { add("dsr6"); }
    void sendSize() override { add("size"); }
    void sendKeyboardProtocolFlags() override { add("keyFlags"); }
    void clearTabStopUnderCursor() override { add("tbc"); }
    void clearAllTabStops() override { add("tbcAll"); }
    // Rows count from 0, and no bottom means the last row. CSI 5;10r gives margins(4,9); an
    // explicit 0 gives a top of -1, which the handler must cope with.
    void setMargins(int top, std::optional<int> bottom) override {
        add("margins(" + n(top) + "," + (bottom ? n(*bottom) : std::string("last")) + ")");
    }
    // Columns first, while the sequence has rows first: 8;30;100 becomes resize(100,30). With a
    // size missing no call is made.
    void resizeWindow(int c, int r) override { add("resize(" + n(c) + "," + n(r) + ")"); }
    void setCursorKeysMode(bool on) override { add("decckm(" + n(on) + ")"); }
    void setOriginMode(bool on) override { add("origin(" + n(on) + ")"); }
    void setAutoWrapMode(bool on) override { add("wrap(" + n(on) + ")"); }
    void setCursorVisibleMode(bool on) override { add("cursor(" + n(on) + ")"); }
    void setBracketedPasteMode(bool on) override { add("paste(" + n(on) + ")"); }
    void setLineFeedMode(bool on) override { add("lnm(" + n(on) + ")"); }
    // Modes 1000 and 1001 both arrive as upDownScroll, and resetting a tracking mode arrives as
    // none.
    void setMouseMode(MouseMode m) override { add(toString(m)); }
    void setMouseReportMode(MouseReportMode m) override { add(toString(m)); }
    void useAltBuffer() override { add("alt"); }
    void useMainBuffer() override { add("main"); }
    // Leaving mode 1047 makes two calls in this order, clearing the alternate buffer and then
    // returning to the main one. Mode 47 makes only the second.
    void clearAltBuffer() override { add("clearAlt"); }
    void enterAltBufferSavingCursor() override { add("saveAlt"); }
    void leaveAltBufferRestoringCursor() override { add("mainRestore"); }
    void resetCursorStyle() override { add("sgr0"); }
    // The flag is written as its decimal bit value, so code 4 shows as +flag8 and code 9 as
    // +flag128.
    void setCursorFlag(std::uint32_t f, bool on) override { add(std::string(on ? "+" : "-") + "flag" + n(static_cast<int>(f))); }
    // The normal and bright codes share one range: 30 to 37 give 0 to 7, and 90 to 97 give 8 to
    // 15. The background works the same way.
    void setForegroundColor16(int i) override { add("fg16(" + n(i) + ")"); }
    void setForegroundColor256(int i) override { add("fg256(" + n(i) + ")"); }
    // Parts arrive already limited to 255, so 999;256;1000 is recorded as 255 three times. A
    // 256-colour index of 300 is dropped instead.
    void setForegroundColorRgb(int r, int g, int b) override { add("fgRgb(" + n(r) + "," + n(g) + "," + n(b) + ")"); }
    void resetForegroundColor() override { add("fg0"); }
    void setBackgroundColor16(int i) override { add("bg16(" + n(i) + ")"); }
    void setBackgroundColor256(int i) override { add("bg256(" + n(i) + ")"); }
    void setBackgroundColorRgb(int r, int g, int b) override { add("bgRgb(" + n(r) + "," + n(g) + "," + n(b) + ")"); }
    void resetBackgroundColor() override { add("bg0"); }
    void setTitle(std::string_view title) override { add("title(" + std::string(title) + ")"); }
    // Joins the code and its fields with "|", so an empty code without fields reads osc(). When an
    // ESC that does not begin a terminator cuts the sequence off, the fields already closed are
    // reported and the open one is lost: "2;t" becomes osc(2).
    void unknownOSC(const std::string& code, const std::vector<std::string>& fields) override {
        std::string s = "osc(" + code;
        for (const auto& f : fields) s += "|" + f;
        add(s + ")");
    }

private:
    static std::string n(int v) { return std::to_string(v); }
    void add(std::string s) { calls.push_back(std::move(s)); }
    void printed(std::u32string_view run) {
        // An empty run would otherwise leave a "print()" entry that depends on how the parser
        // batches its output.
        if (run.empty()) return;
        const std::string text = toUtf8(run);
        if (!calls.empty() && calls.back().starts_with("print(")) {
            // Inserts before the closing bracket: "print(a)" has 8 characters, so b goes in at 7
            // and gives "print(ab)". A call of another kind in between starts a new entry.
            calls.back().insert(calls.back().size() - 1, text);
            return;
        }
        add("print(" + text + ")");
    }
};

// Runs the bytes through a new parser in a single write. A sequence still open at the end leaves
// no mark in the result.
std::string parse(std::string_view bytes) {
    Recorder r;
    EscapeParser p(r);
    p.write(bytes);
    return r.joined();
}

struct Case {
    const char* input;
    const char* calls;
};

// Byte fixtures and the calls they must produce, laid out one per line.
// clang-format off
const Case kCases[] = {
    {"ab\x01\x02\x03\x04\x05\x06" "c", "print(abc)"},
    {"\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", "bell bs tab lf lf lf cr so si"},
    {"\x1f\x10\x7f\xc2\x80\xc2\x81" "a\xc2\xa0", "print(a\xc2\xa0)"},
    {"\xc2\x9b" "A", "my(-1)"},
    {"\x1b" "7\x1b" "8\x1b" "D\x1b" "E\x1b" "H\x1b" "M\x1b=\x1b>", "save restore index nextLine setTab ri keypad(1) keypad(0)"},
    {"\x1b(0\x1b)B\x1b(A", "charset(0,0) charset(1,B) charset(0,A)"},
    // A designation is a sequence still open: ESC starts another, CAN
    // cancels it, a control inside it acts.
    {"\x1b(\x1b[31m\x1b)\x1b(0\x1b(\x18" "a\x1b)\n" "B", "fg16(1) charset(0,0) print(a) lf charset(1,B)"},
    {"\x1bPq\x1b\\" "a\x1bX\x07\x1b\\" "b\x1b^x\x1b\\" "c\x1b_Gi=1;AAAA\x1b\\" "d", "print(abcd)"},
    {"\x1bPq\x18" "a\x1bPq\x1b[1m", "print(a) +flag1"},
    // The 8-bit forms, as code points.
    {"\xc2\x84\xc2\x85\xc2\x88\xc2\x8d\xc2\x9b" "2J\xc2\x9d" "52;c;x\x07\xc2\x90q\x1b\\\xc2\x9c\xc2\x81",
     "index nextLine setTab ri ed2 osc(52|c|x)"},
    // ESC sequences with intermediates are read whole; only ESC # 8 is known,
    // the others are dropped. A control inside a sequence acts.
    {"\x1b#8\x1b%G\x1b (Fa\x1b\x07" "7\x1b[1\n;2H\x1b[1\x18" "2H\x1b[\x1b" "8\x1b# 8\x1b#3",
     "decaln print(a) bell save lf cup(1,0) print(2H) restore"},
    {"\x1b" "c\x1b[!p\x1b[4h\x1b[4l\x1b[3I\x1b[Z\x1b[5`\x1b[2a\x1b[3e", "ris decstr irm(1) irm(0) cht(3) cbt(1) x(4) mx(2) my(3)"},
    // Intermediates or a parameter after one: no function the terminal
    // knows, but for the few it does.
    {"\x1b[1$p\x1b[ 1m\x1b[1 !p\x1b[?1 @", ""},
    {"\x1b[ @\x1b[2 A\x1b[0'}\x1b[3'~", "sl(1) sr(2) decic(1) decdc(3)"},
    {"\x1b]2;t\x1b[1m", "osc(2) +flag1"},
    {"\x1b\x1b[31m", "fg16(1)"},
    {"\x1b[1;;2H", "cup(0,0)"},
    {"\x1b[5H\x1b[5;3H\x1b[;5H\x1b[H", "cup(0,4) cup(2,4) cup(4,0) cup(0,0)"},
    {"a\x1b[s\x1b[u\x1b[1s\x1b[>u\x1b[?u\x1b[=1;1u\x1b[;u", "print(a) save restore keyFlags"},
    // Sub-parameters joined by ":" stay with their parameter.
    {"\x1b[38:5:1m\x1b[4:3m\x1b[4:0m\x1b[58:2::1:2:3m\x1b[58;5;9;1m\x1b[38:2::1:2:3m\x1b[48:2:4:5:6;2m",
     "fg256(1) +flag8 -flag8 +flag1 fgRgb(1,2,3) bgRgb(4,5,6) +flag2"},
    {"\x1b[1;2J\x1b[2J\x1b[3J\x1b[1J\x1b[9J", "ed0 ed2 ed3 ed1"},
    {"\x1b[K\x1b[1K\x1b[2K", "el0 el1 el2"},
    {"\x1b[?J\x1b[?1J\x1b[?K\x1b[?2K\x1b[>J\x1b[>K", "sed(0) sed(1) sel(0) sel(2)"},
    {"\x1b[1\"q\x1b[\"q\x1b[2\"q\x1b[?1\"q", "protect(1) protect(0) protect(0)"},
    {"\x1b[A\x1b[0B\x1b[3C\x1b[D\x1b[2E\x1b[F\x1b[0G\x1b[7G", "my(-1) my(1) mx(3) mx(-1) cnl(2) cpl(1) x(0) x(6)"},
    {"\x1b[L\x1b[0M\x1b[4P\x1b[S\x1b[2T\x1b[X\x1b[0@", "il(1) dl(0) dch(4) su(1) sd(2) ech(1) ich(0)"},
    // A repeat only right after printed text: any other control in between,
    // a repeat included, leaves nothing to repeat.
    {"x\x1b[by\x1b[0bz\x1b[3b\x1b[3b\xc3\xa9\xc2\x9b\x32\x62",
     "print(x) rep(1) print(y) rep(1) print(z) rep(3) print(\xc3\xa9) rep(2)"},
    {"a\x1b[m\x1b[bb\r\x1b[bc\x01\x1b[bd\x7f\x1b[be\x1b[1\r2bf\x1b\x1b[bg\x1b]0;t\x07\x1b[bh\x1b_x\x1b\\\x1b[b",
     "print(a) sgr0 print(b) cr print(cde) cr print(fg) title(t) print(h)"},
    {"\x1b[0d\x1b[5d", "y(-1) y(4)"},
    {"\x1b[c\x1b[>c\x1b[=c\x1b[?1c", "da1 da2 da3 da1"},
    {"\x1b[5n\x1b[6n\x1b[n\x1b[7n", "dsr5 dsr6"},
    {"\x1b[g\x1b[0g\x1b[3g\x1b[1g\x1b[2g\x1b[4g\x1b[5g\x1b[0;3g", "tbc tbc tbcAll tbc"},
    {"\x1b[r\x1b[5;10r\x1b[0r\x1b[1;2;3r", "margins(0,last) margins(4,9) margins(-1,last) margins(0,1)"},
    {"\x1b[18t\x1b[8;30;100t\x1b[8;30t\x1b[24t\x1b[t", "size resize(100,30)"},
    {"\x1b[?1049;2004h\x1b[?1049l", "saveAlt paste(1) mainRestore"},
    {"\x1b[?47h\x1b[?47l\x1b[?1047h\x1b[?1047l\x1b[?1048h\x1b[?1048l", "alt main alt clearAlt main save restore"},
    {"\x1b[?1;6;7;25;66h", "decckm(1) origin(1) wrap(1) cursor(1) keypad(1)"},
    {"\x1b[?9h\x1b[?1000h\x1b[?1001h\x1b[?1002h\x1b[?1003l", "MouseMode.clickOnly MouseMode.upDownScroll MouseMode.upDownScroll MouseMode.upDownScrollDrag MouseMode.none"},
    {"\x1b[?1005h\x1b[?1006h\x1b[?1015h\x1b[?1006l", "MouseReportMode.utf MouseReportMode.sgr MouseReportMode.urxvt MouseReportMode.normal"},
    {"\x1b[?3;4;5;8;12;1004;1007h", ""},
    {"\x1b[20h\x1b[4h\x1b[>20l\x1b[?20h", "lnm(1) irm(1) lnm(0)"},
    {"\x1b[m\x1b[0;1;21;2;22;3;23m", "sgr0 sgr0 +flag1 -flag1 +flag2 -flag2 +flag4 -flag4"},
    {"\x1b[4;24;5;25;7;27;8;28;9;29m", "+flag8 -flag8 +flag16 -flag16 +flag32 -flag32 +flag64 -flag64 +flag128 -flag128"},
    {"\x1b[30;37;39;40;47;49;90;97;100;107m", "fg16(0) fg16(7) fg0 bg16(0) bg16(7) bg0 fg16(8) fg16(15) bg16(8) bg16(15)"},
    {"\x1b[6;10;20;26;50;89;98;99;108m", ""},
    {"\x1b[38;5;196;1m\x1b[48;5;7m", "fg256(196) +flag1 bg256(7)"},
    {"\x1b[38;2;255;0;0m\x1b[48;2;1;2;3m", "fgRgb(255,0,0) bgRgb(1,2,3)"},
    {"\x1b[38;1m\x1b[38m\x1b[38;5m\x1b[48;2;1;2m", "+flag1"},
    {"\x1b[38;5;300m\x1b[38;2;999;256;1000m", "fgRgb(255,255,255)"},
    {"\x1b[>4;1m\x1b[?1m", ""},
    // A title keeps its semicolons; the icon name alone is dropped.
    {"\x1b]0;title\x07\x1b]2;t\x1b\\\x1b]2;a;;b\x07\x1b]1;icon\x07\x1b]0;\x07", "title(title) title(t) title(a;;b) title()"},
    {"\x1b]52;c;data\x1b\\", "osc(52|c|data)"},
    {"\x1b]0\x07\x1b]\x07\x1b]7;a;b\x07", "osc(0) osc() osc(7|a|b)"},
    {"\x1b]8;x\x1bZok", "osc(8) print(ok)"},
    {"\x1b]\x1bZ", ""},
    // CAN and SUB cancel an OSC; what follows is text again.
    {"a\x1b]0;ti\x18tle\x07" "b\x1b]52;c;x\x1ay", "print(atle) bell print(by)"},
    {"\x1b]1;\xe3\x81\x82\x07", ""},
    {"\x1b]9;\xe3\x81\x82\x07", "osc(9|\xe3\x81\x82)"},
    {"\x1b[ q\x1b[!p\x1b[2 q", "decstr"},
    {"\x1b[1\x1b[2m", "+flag2"},
    {"\xe3\x81\x82\xff" "a\xed\xa0\x80" "b\xc0\xaf", "print(\xe3\x81\x82\xef\xbf\xbd" "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd)"},
};
// clang-format on

TEST(EscapeParser, ByteFixturesProduceTheirCalls) {
    // For example, CSI [38;1m yields only "+flag1": the incomplete colour is skipped and the bold
    // code after it still counts.
    for (const Case& c : kCases) EXPECT_EQ(parse(c.input), c.calls) << "input: " << c.input;
}

TEST(EscapeParser, ASequenceSplitAnywhereGivesTheSameCalls) {
    for (const Case& c : kCases) {
        const std::string input = c.input;
        // Both halves are non-empty. Some cuts fall inside a UTF-8 character, so the parser has to
        // hold back its first bytes until the rest arrives.
        for (std::size_t cut = 1; cut < input.size(); ++cut) {
            Recorder r;
            EscapeParser p(r);
            p.write(std::string_view(input).substr(0, cut));
            p.write(std::string_view(input).substr(cut));
            EXPECT_EQ(r.joined(), c.calls) << "input: " << input << " cut at " << cut;
        }
        // And one byte per write.
        Recorder r;
        EscapeParser p(r);
        for (char ch : input) p.write(std::string_view(&ch, 1));
        EXPECT_EQ(r.joined(), c.calls) << "input: " << input << " byte by byte";
    }
}

TEST(EscapeParser, UnfinishedSequenceWaitsForTheNextWrite) {
    Recorder r;
    EscapeParser p(r);
    p.write("x\x1b[3");
    EXPECT_EQ(r.joined(), "print(x)");
    // The x was printed at once; only the open sequence is held. The 3 is kept as well, so the
    // "1m" that follows completes 31 and not 1.
    EXPECT_TRUE(p.isInSequence());
    p.write("1m");
    EXPECT_EQ(r.joined(), "print(x) fg16(1)");
    EXPECT_FALSE(p.isInSequence());
    // A lone ESC may begin many sequences, so nothing is reported until the next byte decides.
    p.write("\x1b");
    EXPECT_EQ(r.joined(), "print(x) fg16(1)");
    p.write("7");
    EXPECT_EQ(r.joined(), "print(x) fg16(1) save");
}

// Digits beyond the limit leave the value at kMaxParamValue instead of overflowing. For a position
// the limit is applied first and 1 taken off afterwards, hence the row of kMaxParamValue - 1.
TEST(EscapeParserBounds, ParameterValuesSaturate) {
    EXPECT_EQ(parse("\x1b[99999999999999999999999999C"), "mx(" + std::to_string(EscapeParser::kMaxParamValue) + ")");
    EXPECT_EQ(parse("\x1b[99999999999999999999;5H"), "cup(4," + std::to_string(EscapeParser::kMaxParamValue - 1) + ")");
}

TEST(EscapeParserBounds, TooManyParametersDropTheSequence) {
    std::string many = "\x1b[";
    // The loop runs kMaxCsiParams + 1 times and one more parameter follows, so the limit is
    // passed. The whole sequence is swallowed up to its final m, and only "ok" prints.
    for (int i = 0; i <= EscapeParser::kMaxCsiParams; ++i) many += "1;";
    EXPECT_EQ(parse(many + "1mok"), "print(ok)");
    std::string most = "\x1b[";
    // One iteration fewer than the limit, plus the closing 1, makes exactly kMaxCsiParams
    // parameters, which is still accepted.
    for (int i = 1; i < EscapeParser::kMaxCsiParams; ++i) most += "0;";
    EXPECT_NE(parse(most + "1m").find("+flag1"), std::string::npos);
}

TEST(EscapeParserBounds, AnEndlessCsiGivesUpAndLaterOutputShows) {
    // The limit counts the bytes after the opening bracket. Those are discarded when the parser
    // gives up, and the next byte is ordinary text.
    const std::string endless = "\x1b[" + std::string(EscapeParser::kMaxCsiLength, '1');
    EXPECT_EQ(parse(endless + "2345"), "print(2345)");
    // Split into many writes, the same.
    Recorder r;
    EscapeParser p(r);
    p.write("\x1b[");
    // Each space arrives in a write of its own, so the count must carry over from one write to the
    // next.
    for (int i = 0; i < EscapeParser::kMaxCsiLength; ++i) p.write(" ");
    p.write("seen");
    EXPECT_EQ(r.joined(), "print(seen)");
}

TEST(EscapeParserBounds, AClipboardSequenceOfOneMebibyteFits) {
    const std::string payload(std::size_t{1} << 20, 'A');
    Recorder r;
    EscapeParser p(r);
    p.write("\x1b]52;c;");
    // Sends the data in 256 writes of 4096 bytes, so the parser has to gather it across writes.
    for (std::size_t i = 0; i < payload.size(); i += 4096) p.write(std::string_view(payload).substr(i, 4096));
    p.write("\x07");
    // Stops the test if there is no call or more than one, since the next line reads the first
    // entry.
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].size(), std::string("osc(52|c|)").size() + payload.size());
}

TEST(EscapeParserBounds, AnOversizedOrUnterminatedOscIsDroppedAndLaterOutputShows) {
    Recorder r;
    EscapeParser p(r);
    p.write("\x1b]52;c;");
    const std::string chunk(64 * 1024, 'B');
    // The loop condition includes equality, so the bytes sent exceed kMaxOscBytes without a
    // terminator ever arriving.
    for (std::size_t sent = 0; sent <= EscapeParser::kMaxOscBytes; sent += chunk.size()) p.write(chunk);
    EXPECT_FALSE(p.isInSequence());
    // Data sent after the parser gave up may have been recorded as text, so it is removed before
    // the check of later output.
    r.calls.clear();
    p.write("\x1b[Hvisible");
    EXPECT_EQ(r.joined(), "cup(0,0) print(visible)");
}

TEST(EscapeParserBounds, TooManyOscFieldsDropTheSequence) {
    std::string fields = "\x1b]7";
    for (int i = 0; i <= EscapeParser::kMaxOscFields; ++i) fields += ";";
    // With kMaxOscFields + 1 separators the sequence is abandoned before its end. The x is then
    // plain text, and the BEL that would have closed the sequence rings the bell.
    EXPECT_EQ(parse(fields + "x\x07"), "print(x) bell");
}

}  // namespace
}  // namespace vk::terminal
