/*
 * Turns keytab text into records and picks the record that fits a key press. The text is cut into
 * lines, each line into tokens, and the parser builds one record per key definition, with
 * conditions that are on, off or unset. Lookup walks the records in the order of the text and
 * takes the first fit, so a rule's place in the text matters. Action texts stay in their escaped
 * form inside the records and are unescaped when a caller asks for the value. The built-in text
 * goes through the same path once, at its first use.
 */
#include "terminal/core/keytab.h"

#include <utility>

#include "terminal/core/utf8.h"

namespace vk::terminal {
namespace {

// The position of a word is the numeric value of its KeytabMode, since modeByWord casts the index
// and KeytabRecord::toString reads it back. A new mode needs its word at the matching place.
constexpr std::string_view kModeWords[kKeytabModeCount] = {
    "Alt", "Control", "Shift", "AnyMod", "Ansi", "AppScreen", "KeyPad", "AppCuKeys", "AppKeyPad", "NewLine", "Mac",
};

struct KeyNameEntry {
    std::string_view name;
    TerminalKey key;
};

// Several names may lead to one key, as PgUp and PageUp do. Return and Enter are different keys,
// so a rule for one does not cover the other.
constexpr KeyNameEntry kKeyNames[] = {
    {"Escape", TerminalKey::escape}, {"Tab", TerminalKey::tab}, {"Backtab", TerminalKey::backtab},
    {"Backspace", TerminalKey::backspace}, {"Return", TerminalKey::returnKey}, {"Enter", TerminalKey::enter},
    {"NumEnter", TerminalKey::numpadEnter}, {"Insert", TerminalKey::insert}, {"Delete", TerminalKey::deleteKey},
    {"Pause", TerminalKey::pause}, {"Print", TerminalKey::print}, {"Clear", TerminalKey::numpadClear},
    {"Home", TerminalKey::home}, {"End", TerminalKey::end}, {"Left", TerminalKey::arrowLeft},
    {"Up", TerminalKey::arrowUp}, {"Right", TerminalKey::arrowRight}, {"Down", TerminalKey::arrowDown},
    {"PageUp", TerminalKey::pageUp}, {"PgUp", TerminalKey::pageUp}, {"PageDown", TerminalKey::pageDown},
    {"PgDown", TerminalKey::pageDown}, {"Shift", TerminalKey::shift}, {"Control", TerminalKey::control},
    {"Meta", TerminalKey::meta}, {"Alt", TerminalKey::alt}, {"CapsLock", TerminalKey::capsLock},
    {"NumLock", TerminalKey::numLock}, {"ScrollLock", TerminalKey::scrollLock},
    {"F1", TerminalKey::f1}, {"F2", TerminalKey::f2}, {"F3", TerminalKey::f3}, {"F4", TerminalKey::f4},
    {"F5", TerminalKey::f5}, {"F6", TerminalKey::f6}, {"F7", TerminalKey::f7}, {"F8", TerminalKey::f8},
    {"F9", TerminalKey::f9}, {"F10", TerminalKey::f10}, {"F11", TerminalKey::f11}, {"F12", TerminalKey::f12},
    {"F13", TerminalKey::f13}, {"F14", TerminalKey::f14}, {"F15", TerminalKey::f15}, {"F16", TerminalKey::f16},
    {"F17", TerminalKey::f17}, {"F18", TerminalKey::f18}, {"F19", TerminalKey::f19}, {"F20", TerminalKey::f20},
    {"F21", TerminalKey::f21}, {"F22", TerminalKey::f22}, {"F23", TerminalKey::f23}, {"F24", TerminalKey::f24},
    {"Help", TerminalKey::help}, {"Space", TerminalKey::space}, {"ParenLeft", TerminalKey::numpadParenLeft},
    {"ParenRight", TerminalKey::numpadParenRight}, {"Comma", TerminalKey::comma}, {"Minus", TerminalKey::minus},
    {"Period", TerminalKey::period}, {"Slash", TerminalKey::slash},
    {"0", TerminalKey::digit0}, {"1", TerminalKey::digit1}, {"2", TerminalKey::digit2}, {"3", TerminalKey::digit3},
    {"4", TerminalKey::digit4}, {"5", TerminalKey::digit5}, {"6", TerminalKey::digit6}, {"7", TerminalKey::digit7},
    {"8", TerminalKey::digit8}, {"9", TerminalKey::digit9}, {"Semicolon", TerminalKey::semicolon},
    {"A", TerminalKey::keyA}, {"B", TerminalKey::keyB}, {"C", TerminalKey::keyC}, {"D", TerminalKey::keyD},
    {"E", TerminalKey::keyE}, {"F", TerminalKey::keyF}, {"G", TerminalKey::keyG}, {"H", TerminalKey::keyH},
    {"I", TerminalKey::keyI}, {"J", TerminalKey::keyJ}, {"K", TerminalKey::keyK}, {"L", TerminalKey::keyL},
    {"M", TerminalKey::keyM}, {"N", TerminalKey::keyN}, {"O", TerminalKey::keyO}, {"P", TerminalKey::keyP},
    {"Q", TerminalKey::keyQ}, {"R", TerminalKey::keyR}, {"S", TerminalKey::keyS}, {"T", TerminalKey::keyT},
    {"U", TerminalKey::keyU}, {"V", TerminalKey::keyV}, {"W", TerminalKey::keyW}, {"X", TerminalKey::keyX},
    {"Y", TerminalKey::keyY}, {"Z", TerminalKey::keyZ},
    {"Equal", TerminalKey::equal}, {"BracketLeft", TerminalKey::bracketLeft},
    {"BracketRight", TerminalKey::bracketRight}, {"Backslash", TerminalKey::backslash},
    {"Quote", TerminalKey::quote}, {"Backquote", TerminalKey::backquote}, {"Menu", TerminalKey::contextMenu},
};

// Compares the exact spelling, case included, in a linear scan. It runs while a keytab is parsed,
// not for each key press, so the length of the table costs little.
std::optional<TerminalKey> keyByName(std::string_view name) {
    for (const auto& e : kKeyNames)
        if (e.name == name) return e.key;
    return std::nullopt;
}

std::optional<KeytabMode> modeByWord(std::string_view word) {
    for (int i = 0; i < kKeytabModeCount; ++i)
        if (kModeWords[i] == word) return static_cast<KeytabMode>(i);
    return std::nullopt;
}

// Plus, minus and colon are not word characters, which is why "Return+Shift" splits correctly
// without blanks in between.
bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Carriage returns go too, so text with CR LF line ends reads the same as text with plain LF.
std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// A cursor over one line. It keeps a view, not a copy, so the line's text must outlive the reader.
class LineReader {
public:
    explicit LineReader(std::string_view line) : s_(line) {}
    bool atEnd() const { return i_ >= s_.size(); }
    // The NUL at the end of the line equals none of the characters the callers test for, so they
    // can compare without checking for the end first.
    char peek() const { return atEnd() ? '\0' : s_[i_]; }
    void skipBlanks() {
        while (!atEnd() && isBlank(s_[i_])) ++i_;
    }
    // Returns an empty string when no word starts here and leaves the cursor in place. The
    // tokenizer accepts that; an empty key or mode name is turned down later by the parser,
    // because no table holds it.
    std::string readString() {
        const std::size_t start = i_;
        while (!atEnd() && isWordChar(s_[i_])) ++i_;
        return std::string(s_.substr(start, i_ - start));
    }
    // Takes the text between two quotes, without the quotes and with its escapes untouched. The
    // first quote after the opening one ends it.
    std::string readInput() {
        if (peek() != '"') throw TokenizeError();
        ++i_;
        const std::size_t close = s_.find('"', i_);
        if (close == std::string_view::npos) throw TokenizeError();
        std::string out(s_.substr(i_, close - i_));
        i_ = close + 1;
        return out;
    }
    // Does not check for the end; call it after peek has shown a character to step over.
    void advance() { ++i_; }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

// Appends the tokens of one trimmed line that has no comment left. A line that begins with neither
// "keyboard " nor "key " adds nothing and raises no error. Whatever follows a complete action on
// the same line is not read.
void tokenizeLine(std::string_view line, std::vector<KeytabToken>& out) {
    if (line.starts_with("keyboard ")) {
        LineReader r(line);
        // The prefix test has already matched the word; reading it here moves the cursor past it.
        if (r.readString() != "keyboard") throw TokenizeError();
        out.push_back({KeytabTokenType::keyboard, "keyboard"});
        r.skipBlanks();
        out.push_back({KeytabTokenType::input, r.readInput()});
        return;
    }
    if (!line.starts_with("key ")) return;
    LineReader r(line);
    if (r.readString() != "key") throw TokenizeError();
    out.push_back({KeytabTokenType::keyDefine, "key"});
    r.skipBlanks();
    out.push_back({KeytabTokenType::keyName, r.readString()});
    r.skipBlanks();
    // Each turn adds a sign and its mode word, so "-Shift+Ansi" becomes four tokens. The word must
    // follow its sign directly, as blanks are skipped only after it.
    while (r.peek() == '+' || r.peek() == '-') {
        out.push_back({KeytabTokenType::modeStatus, std::string(1, r.peek())});
        r.advance();
        out.push_back({KeytabTokenType::mode, r.readString()});
        r.skipBlanks();
    }
    if (r.peek() != ':') throw TokenizeError();
    r.advance();
    out.push_back({KeytabTokenType::colon, ":"});
    r.skipBlanks();
    // The quote decides the kind of action: quoted text is sent to the program, a bare word names
    // a shortcut.
    if (r.peek() == '"')
        out.push_back({KeytabTokenType::input, r.readInput()});
    else
        out.push_back({KeytabTokenType::shortcut, r.readString()});
}

// Reads the token list from front to back with one token of progress at a time and no way back. It
// holds a reference to the list, which must stay alive and unchanged while parse runs.
class KeytabParser {
public:
    explicit KeytabParser(const std::vector<KeytabToken>& tokens) : tokens_(tokens) {}

    Keytab parse() {
        Keytab keytab;
        // Tokens carry no line ends, so a definition ends where its action token has been read.
        // When several keyboard lines occur, the last name stays.
        while (i_ < tokens_.size()) {
            const KeytabToken& t = next();
            if (t.type == KeytabTokenType::keyboard)
                keytab.name = expect(KeytabTokenType::input).text;
            else if (t.type == KeytabTokenType::keyDefine)
                keytab.records.push_back(parseKeyDefine());
            else
                throw ParseError();
        }
        return keytab;
    }

private:
    // Running out of tokens inside a definition throws here, so the callers need no end check of
    // their own.
    const KeytabToken& next() {
        if (i_ >= tokens_.size()) throw ParseError();
        return tokens_[i_++];
    }
    const KeytabToken& expect(KeytabTokenType type) {
        const KeytabToken& t = next();
        if (t.type != type) throw ParseError();
        return t;
    }

    // Starts after the key token, which parse has already taken, and reads the name, the sign and
    // mode pairs, the colon and the action. An unknown key or mode word fails the whole keytab,
    // not just this record.
    KeytabRecord parseKeyDefine() {
        KeytabRecord r;
        r.keyName = expect(KeytabTokenType::keyName).text;
        const auto key = keyByName(r.keyName);
        if (!key) throw ParseError();
        r.key = *key;
        // Conditions that no pair names stay unset and will match either state. For "Tab
        // +Shift-Ansi", Shift is set to true and Ansi to false.
        for (;;) {
            const KeytabToken& t = next();
            if (t.type == KeytabTokenType::colon) break;
            if (t.type != KeytabTokenType::modeStatus) throw ParseError();
            const bool on = t.text == "+";
            const auto mode = modeByWord(expect(KeytabTokenType::mode).text);
            if (!mode) throw ParseError();
            // A mode named twice in one rule keeps its last sign.
            r.conditions[static_cast<std::size_t>(*mode)] = on;
        }
        const KeytabToken& action = next();
        if (action.type == KeytabTokenType::input)
            r.action = {KeytabActionType::input, action.text};
        else if (action.type == KeytabTokenType::shortcut)
            r.action = {KeytabActionType::shortcut, action.text};
        else
            throw ParseError();
        return r;
    }

    const std::vector<KeytabToken>& tokens_;
    std::size_t i_ = 0;
};

// Continues behind each match in the source string, so inserted text is not searched again within
// the same call. The searched text must not be empty, or the loop would never move on.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    for (;;) {
        const std::size_t at = s.find(from, i);
        if (at == std::string::npos) break;
        out.append(s, i, at - i);
        out.append(to);
        i = at + from.size();
    }
    out.append(s, i, std::string::npos);
    s = std::move(out);
}

// Returns -1 for a character that is no hex digit, which the unescape loop uses as its test.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool conditionHolds(const KeytabRecord& r, KeytabMode m, bool actual) {
    const auto c = r.condition(m);
    return !c || *c == actual;
}

// The raw string needs its own delimiter because the first line holds a parenthesis followed by a
// quote, which would end a plain one. Backslashes arrive as written, so "\E" is still two
// characters here. Where two rules can fit the same key, the earlier one wins, so put the more
// specific rule first.
constexpr std::string_view kDefaultKeytab = R"KEYTAB(keyboard "Default (XFree 4)"

key Escape : "\E"

key Tab -Shift : "\t"
key Tab +Shift+Ansi : "\E[Z"
key Tab +Shift-Ansi : "\t"
key Backtab +Ansi : "\E[Z"
key Backtab -Ansi : "\t"

# Claude Code and Codex read ESC CR as a new line; these two must come before
# the plain Return rules, which do not look at Alt.
key Return+Shift : "\E\r"
key Return+Alt : "\E\r"
key Return-Shift-NewLine : "\r"
key Return-Shift+NewLine : "\r\n"

# Alt+Backspace deletes the previous word, whatever Control is.
key Backspace +Alt : "\x17"
key Backspace -Control : "\x7f"
key Backspace +Control : "\b"

key Up -Shift-Ansi : "\EA"
key Down -Shift-Ansi : "\EB"
key Right -Shift-Ansi : "\EC"
key Left -Shift-Ansi : "\ED"

key Up -Shift-AnyMod+Ansi+AppCuKeys : "\EOA"
key Down -Shift-AnyMod+Ansi+AppCuKeys : "\EOB"
key Right -Shift-AnyMod+Ansi+AppCuKeys : "\EOC"
key Left -Shift-AnyMod+Ansi+AppCuKeys : "\EOD"

key Up -Shift-AnyMod+Ansi-AppCuKeys : "\E[A"
key Down -Shift-AnyMod+Ansi-AppCuKeys : "\E[B"
key Right -Shift-AnyMod+Ansi-AppCuKeys : "\E[C"
key Left -Shift-AnyMod+Ansi-AppCuKeys : "\E[D"

key Up -Shift+AnyMod+Ansi : "\E[1;*A"
key Down -Shift+AnyMod+Ansi : "\E[1;*B"

key Right -Shift-Alt+Control+Ansi : "\E[1;5C"
key Left -Shift-Alt+Control+Ansi : "\E[1;5D"
key Right -Shift+Alt-Control+Ansi-Mac : "\E[1;5C"
key Left -Shift+Alt-Control+Ansi-Mac : "\E[1;5D"
key Right -Shift+Alt-Control+Ansi+Mac : "\Ef"
key Left -Shift+Alt-Control+Ansi+Mac : "\Eb"

key Up +Shift+AppScreen : "\E[1;*A"
key Down +Shift+AppScreen : "\E[1;*B"
key Left +Shift+AppScreen : "\E[1;*D"
key Right +Shift+AppScreen : "\E[1;*C"

key Up -Shift+Ansi+AppCuKeys+KeyPad : "\EOA"
key Down -Shift+Ansi+AppCuKeys+KeyPad : "\EOB"
key Right -Shift+Ansi+AppCuKeys+KeyPad : "\EOC"
key Left -Shift+Ansi+AppCuKeys+KeyPad : "\EOD"

key Up -Shift+Ansi-AppCuKeys+KeyPad : "\E[A"
key Down -Shift+Ansi-AppCuKeys+KeyPad : "\E[B"
key Right -Shift+Ansi-AppCuKeys+KeyPad : "\E[C"
key Left -Shift+Ansi-AppCuKeys+KeyPad : "\E[D"

key Home +AppCuKeys+KeyPad : "\EOH"
key End +AppCuKeys+KeyPad : "\EOF"
key Home -AppCuKeys+KeyPad : "\E[H"
key End -AppCuKeys+KeyPad : "\E[F"
key Insert +KeyPad : "\E[2~"
key Delete +KeyPad : "\E[3~"
key PgUp -Shift+KeyPad : "\E[5~"
key PgDown -Shift+KeyPad : "\E[6~"
key Clear +KeyPad : "\E[E"

key Enter+NewLine : "\r\n"
key Enter-NewLine : "\r"
key NumEnter+NewLine : "\r\n"
key NumEnter-NewLine : "\r"

key Home -AnyMod-AppCuKeys : "\E[H"
key End -AnyMod-AppCuKeys : "\E[F"
key Home -AnyMod+AppCuKeys : "\EOH"
key End -AnyMod+AppCuKeys : "\EOF"
key Home +AnyMod : "\E[1;*H"
key End +AnyMod : "\E[1;*F"

key Insert -AnyMod : "\E[2~"
key Delete -AnyMod : "\E[3~"
key Insert +AnyMod : "\E[2;*~"
key Delete +AnyMod : "\E[3;*~"

key PgUp -Shift-AnyMod : "\E[5~"
key PgDown -Shift-AnyMod : "\E[6~"
key PgUp -Shift+AnyMod : "\E[5;*~"
key PgDown -Shift+AnyMod : "\E[6;*~"

key F1 -AnyMod : "\EOP"
key F2 -AnyMod : "\EOQ"
key F3 -AnyMod : "\EOR"
key F4 -AnyMod : "\EOS"
key F5 -AnyMod : "\E[15~"
key F6 -AnyMod : "\E[17~"
key F7 -AnyMod : "\E[18~"
key F8 -AnyMod : "\E[19~"
key F9 -AnyMod : "\E[20~"
key F10 -AnyMod : "\E[21~"
key F11 -AnyMod : "\E[23~"
key F12 -AnyMod : "\E[24~"

key F1 +AnyMod : "\EO*P"
key F2 +AnyMod : "\EO*Q"
key F3 +AnyMod : "\EO*R"
key F4 +AnyMod : "\EO*S"
key F5 +AnyMod : "\E[15;*~"
key F6 +AnyMod : "\E[17;*~"
key F7 +AnyMod : "\E[18;*~"
key F8 +AnyMod : "\E[19;*~"
key F9 +AnyMod : "\E[20;*~"
key F10 +AnyMod : "\E[21;*~"
key F11 +AnyMod : "\E[23;*~"
key F12 +AnyMod : "\E[24;*~"

key Space +Control : "\x00"

key Up +Shift-AppScreen : scrollLineUp
key PgUp +Shift-AppScreen : scrollPageUp
key Home +Shift-AppScreen : scrollUpToTop
key Down +Shift-AppScreen : scrollLineDown
key PgDown +Shift-AppScreen : scrollPageDown
key End +Shift-AppScreen : scrollDownToBottom
)KEYTAB";

}  // namespace

std::string KeytabToken::toString() const {
    // Indexed by the token type's numeric value, so the names must stay in the order of the
    // enumerators.
    static constexpr std::string_view names[] = {"keyboard", "keyDefine", "keyName", "modeStatus",
                                                  "mode",     "colon",     "input",   "shortcut"};
    return "KeytabTokenType." + std::string(names[static_cast<int>(type)]) + "<" + text + ">";
}

std::vector<KeytabToken> tokenizeKeytab(std::string_view text) {
    std::vector<KeytabToken> tokens;
    std::size_t start = 0;
    // The bound is inclusive so that empty text or a closing line feed gives one last empty line,
    // which adds no tokens. The last line sets start to size + 1 and ends the loop.
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = trim(text.substr(start, nl - start));
        // The cut ignores quotes, so an action that has to send this character writes it as \x23.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        if (!line.empty()) tokenizeLine(line, tokens);
        start = nl + 1;
    }
    return tokens;
}

// A shortcut's value is a name, not text to send, and is returned as it is.
std::string KeytabAction::unescapedValue() const {
    return type == KeytabActionType::input ? keytabUnescape(value) : value;
}

std::string KeytabAction::toString() const { return type == KeytabActionType::input ? "\"" + value + "\"" : value; }

// Lists the conditions in enumerator order, whatever order the rule was written in: "Tab
// -Ansi+Shift" comes out as "Tab +Shift-Ansi". The action keeps its escapes, and the leading word
// "key" is not added.
std::string KeytabRecord::toString() const {
    std::string out = keyName + " ";
    for (int i = 0; i < kKeytabModeCount; ++i) {
        const auto& c = conditions[static_cast<std::size_t>(i)];
        if (!c) continue;
        out += *c ? "+" : "-";
        out += kModeWords[i];
    }
    return out + " : " + action.toString();
}

Keytab Keytab::parse(std::string_view text) {
    const std::vector<KeytabToken> tokens = tokenizeKeytab(text);
    return KeytabParser(tokens).parse();
}

std::string_view Keytab::defaultKeytabText() { return kDefaultKeytab; }

// Parsed once, on the first call, and kept until the program ends, so pointers from find on it
// stay valid. A mistake in the built-in text shows up as an exception from that first call.
const Keytab& Keytab::defaultKeytab() {
    static const Keytab keytab = parse(kDefaultKeytab);
    return keytab;
}

// Returns the first record whose conditions all fit, or null. The pointer goes into records and
// lasts as long as that vector is not changed. For a plain Up with cursor keys mode off, the -Ansi
// rule and the +AppCuKeys rule are passed over and "\E[A" is found.
const KeytabRecord* Keytab::find(const KeytabQuery& q) const {
    for (const KeytabRecord& r : records) {
        if (r.key != q.key) continue;
        // A record that sets AnyMod is judged on the modifiers by that alone: its own Alt, Control
        // and Shift conditions are not looked at. The other records have those three checked one
        // by one.
        if (const auto any = r.condition(KeytabMode::anyMod)) {
            if (*any != (q.ctrl || q.alt || q.shift)) continue;
        } else if (!conditionHolds(r, KeytabMode::control, q.ctrl) || !conditionHolds(r, KeytabMode::shift, q.shift) ||
                   !conditionHolds(r, KeytabMode::alt, q.alt)) {
            continue;
        }
        if (!conditionHolds(r, KeytabMode::newLine, q.newLineMode) ||
            !conditionHolds(r, KeytabMode::appCuKeys, q.appCursorKeys) ||
            !conditionHolds(r, KeytabMode::appKeyPad, q.appKeyPad) ||
            !conditionHolds(r, KeytabMode::appScreen, q.appScreen) || !conditionHolds(r, KeytabMode::mac, q.mac))
            continue;
        // The query has no field for KeyPad or Ansi. Lookup treats KeyPad as off and Ansi as on,
        // so records asking for the opposite are skipped, while an unset condition passes.
        if (r.condition(KeytabMode::keyPad) == true) continue;
        if (r.condition(KeytabMode::ansi) == false) continue;
        return &r;
    }
    return nullptr;
}

// Works in two stages: the short escapes are replaced in passes over the whole text, each on the
// result of the one before, and then one scan decodes the hex form. The order of the passes is
// part of the result.
std::string keytabUnescape(std::string_view text) {
    std::string s(text);
    replaceAll(s, "\\E", "\x1b");
    replaceAll(s, "\\\\", "\\");
    replaceAll(s, "\\\"", "\"");
    replaceAll(s, "\\t", "\t");
    replaceAll(s, "\\r", "\r");
    replaceAll(s, "\\n", "\n");
    replaceAll(s, "\\b", "\b");
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Needs exactly two hex digits after the x; anything shorter or malformed is copied as
        // written. The size test comes first so that the digits are never read past the end.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hexDigit(s[i + 2]) >= 0 && hexDigit(s[i + 3]) >= 0) {
            // "\x17" gives 1 * 16 + 7 = 23. "\x00" gives a zero, so the result has to be handled
            // by its length and not as a C string.
            appendUtf8(out, static_cast<char32_t>(hexDigit(s[i + 2]) * 16 + hexDigit(s[i + 3])));
            // Together with the loop's own step this passes all four characters of the escape.
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace vk::terminal
