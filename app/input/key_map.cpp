/*
 * Translates Qt key codes and single characters into the terminal's keys. Two constant arrays hold
 * the pairs, and the first lookup turns them into hash tables that are then only read, so
 * supporting another key takes just a new row. A key code is tried among the keypad keys first
 * when the keypad modifier is set, then among the ordinary ones. A character is found by key
 * label, and the labels come from the same function that callers use, so changing that function
 * also changes which characters are found.
 */
#include "input/key_map.h"

#include <unordered_map>

#include <QtCore/QHash>
#include <QtGui/QKeySequence>

namespace vk::input {
namespace {

using terminal::TerminalKey;
using K = TerminalKey;

// One row of the arrays below. A repeated Qt code within an array has no effect, since emplace
// keeps the first row; a terminal key may repeat, as tab does.
struct Pair {
    int qt;
    TerminalKey key;
};

// clang-format off
// Keys as Qt names them without the keypad modifier.
constexpr Pair kKeys[] = {
    {Qt::Key_A, K::keyA}, {Qt::Key_B, K::keyB}, {Qt::Key_C, K::keyC}, {Qt::Key_D, K::keyD},
    {Qt::Key_E, K::keyE}, {Qt::Key_F, K::keyF}, {Qt::Key_G, K::keyG}, {Qt::Key_H, K::keyH},
    {Qt::Key_I, K::keyI}, {Qt::Key_J, K::keyJ}, {Qt::Key_K, K::keyK}, {Qt::Key_L, K::keyL},
    {Qt::Key_M, K::keyM}, {Qt::Key_N, K::keyN}, {Qt::Key_O, K::keyO}, {Qt::Key_P, K::keyP},
    {Qt::Key_Q, K::keyQ}, {Qt::Key_R, K::keyR}, {Qt::Key_S, K::keyS}, {Qt::Key_T, K::keyT},
    {Qt::Key_U, K::keyU}, {Qt::Key_V, K::keyV}, {Qt::Key_W, K::keyW}, {Qt::Key_X, K::keyX},
    {Qt::Key_Y, K::keyY}, {Qt::Key_Z, K::keyZ},
    {Qt::Key_0, K::digit0}, {Qt::Key_1, K::digit1}, {Qt::Key_2, K::digit2}, {Qt::Key_3, K::digit3},
    {Qt::Key_4, K::digit4}, {Qt::Key_5, K::digit5}, {Qt::Key_6, K::digit6}, {Qt::Key_7, K::digit7},
    {Qt::Key_8, K::digit8}, {Qt::Key_9, K::digit9},
    {Qt::Key_F1, K::f1}, {Qt::Key_F2, K::f2}, {Qt::Key_F3, K::f3}, {Qt::Key_F4, K::f4},
    {Qt::Key_F5, K::f5}, {Qt::Key_F6, K::f6}, {Qt::Key_F7, K::f7}, {Qt::Key_F8, K::f8},
    {Qt::Key_F9, K::f9}, {Qt::Key_F10, K::f10}, {Qt::Key_F11, K::f11}, {Qt::Key_F12, K::f12},
    {Qt::Key_F13, K::f13}, {Qt::Key_F14, K::f14}, {Qt::Key_F15, K::f15}, {Qt::Key_F16, K::f16},
    {Qt::Key_F17, K::f17}, {Qt::Key_F18, K::f18}, {Qt::Key_F19, K::f19}, {Qt::Key_F20, K::f20},
    {Qt::Key_F21, K::f21}, {Qt::Key_F22, K::f22}, {Qt::Key_F23, K::f23}, {Qt::Key_F24, K::f24},
    {Qt::Key_Left, K::arrowLeft}, {Qt::Key_Up, K::arrowUp}, {Qt::Key_Right, K::arrowRight},
    {Qt::Key_Down, K::arrowDown},
    {Qt::Key_Escape, K::escape},
    // Qt reports Shift+Tab as Backtab; the keytab reads it as Tab with Shift.
    {Qt::Key_Tab, K::tab}, {Qt::Key_Backtab, K::tab},
    {Qt::Key_Backspace, K::backspace}, {Qt::Key_Return, K::returnKey}, {Qt::Key_Enter, K::numpadEnter},
    {Qt::Key_Insert, K::insert}, {Qt::Key_Delete, K::deleteKey},
    {Qt::Key_Home, K::home}, {Qt::Key_End, K::end}, {Qt::Key_PageUp, K::pageUp}, {Qt::Key_PageDown, K::pageDown},
    {Qt::Key_Space, K::space},
    {Qt::Key_Apostrophe, K::quote}, {Qt::Key_QuoteLeft, K::backquote}, {Qt::Key_Comma, K::comma},
    {Qt::Key_Minus, K::minus}, {Qt::Key_Period, K::period}, {Qt::Key_Slash, K::slash},
    {Qt::Key_Semicolon, K::semicolon}, {Qt::Key_Equal, K::equal}, {Qt::Key_BracketLeft, K::bracketLeft},
    {Qt::Key_BracketRight, K::bracketRight}, {Qt::Key_Backslash, K::backslash}, {Qt::Key_yen, K::intlYen},
    {Qt::Key_Shift, K::shift}, {Qt::Key_Control, K::control}, {Qt::Key_Alt, K::alt}, {Qt::Key_AltGr, K::altRight},
    {Qt::Key_Meta, K::meta}, {Qt::Key_Super_L, K::metaLeft}, {Qt::Key_Super_R, K::metaRight},
    {Qt::Key_CapsLock, K::capsLock}, {Qt::Key_NumLock, K::numLock}, {Qt::Key_ScrollLock, K::scrollLock},
    {Qt::Key_Pause, K::pause}, {Qt::Key_Print, K::printScreen}, {Qt::Key_Help, K::help},
    {Qt::Key_Menu, K::contextMenu}, {Qt::Key_PowerOff, K::power}, {Qt::Key_Sleep, K::sleep},
    {Qt::Key_WakeUp, K::wakeUp}, {Qt::Key_Select, K::select}, {Qt::Key_Execute, K::execute},
    {Qt::Key_Undo, K::undo}, {Qt::Key_Redo, K::redo}, {Qt::Key_Copy, K::copy}, {Qt::Key_Cut, K::cut},
    {Qt::Key_Paste, K::paste}, {Qt::Key_Find, K::find}, {Qt::Key_Open, K::open}, {Qt::Key_Close, K::close},
    {Qt::Key_Eject, K::eject},
    {Qt::Key_MediaPlay, K::mediaPlay}, {Qt::Key_MediaPause, K::mediaPause},
    {Qt::Key_MediaTogglePlayPause, K::mediaPlayPause}, {Qt::Key_MediaStop, K::mediaStop},
    {Qt::Key_MediaRecord, K::mediaRecord}, {Qt::Key_AudioForward, K::mediaFastForward},
    {Qt::Key_AudioRewind, K::mediaRewind}, {Qt::Key_MediaNext, K::mediaTrackNext},
    {Qt::Key_MediaPrevious, K::mediaTrackPrevious}, {Qt::Key_VolumeUp, K::audioVolumeUp},
    {Qt::Key_VolumeDown, K::audioVolumeDown}, {Qt::Key_VolumeMute, K::audioVolumeMute},
    {Qt::Key_MonBrightnessUp, K::brightnessUp}, {Qt::Key_MonBrightnessDown, K::brightnessDown},
    {Qt::Key_Back, K::browserBack}, {Qt::Key_Forward, K::browserForward}, {Qt::Key_Refresh, K::browserRefresh},
    {Qt::Key_Stop, K::browserStop}, {Qt::Key_Search, K::browserSearch}, {Qt::Key_Favorites, K::browserFavorites},
    {Qt::Key_HomePage, K::browserHome}, {Qt::Key_LaunchMail, K::launchMail}, {Qt::Key_Launch0, K::launchApp1},
    {Qt::Key_Launch1, K::launchApp2},
    {Qt::Key_Henkan, K::convert}, {Qt::Key_Muhenkan, K::nonConvert}, {Qt::Key_Kana_Lock, K::kanaMode},
    {Qt::Key_Hiragana_Katakana, K::hiraganaKatakana}, {Qt::Key_Zenkaku_Hankaku, K::zenkakuHankaku},
    {Qt::Key_Hangul, K::lang1}, {Qt::Key_Hangul_Hanja, K::lang2}, {Qt::Key_Katakana, K::lang3},
    {Qt::Key_Hiragana, K::lang4}, {Qt::Key_Zenkaku, K::lang5},
};

// Keys of the numeric keypad: the same Qt keys with the keypad modifier.
constexpr Pair kKeypadKeys[] = {
    {Qt::Key_0, K::numpad0}, {Qt::Key_1, K::numpad1}, {Qt::Key_2, K::numpad2}, {Qt::Key_3, K::numpad3},
    {Qt::Key_4, K::numpad4}, {Qt::Key_5, K::numpad5}, {Qt::Key_6, K::numpad6}, {Qt::Key_7, K::numpad7},
    {Qt::Key_8, K::numpad8}, {Qt::Key_9, K::numpad9},
    {Qt::Key_Plus, K::numpadAdd}, {Qt::Key_Minus, K::numpadSubtract}, {Qt::Key_Asterisk, K::numpadMultiply},
    {Qt::Key_Slash, K::numpadDivide}, {Qt::Key_Period, K::numpadDecimal}, {Qt::Key_Comma, K::numpadComma},
    {Qt::Key_Equal, K::numpadEqual}, {Qt::Key_Enter, K::numpadEnter}, {Qt::Key_Clear, K::numpadClear},
    {Qt::Key_ParenLeft, K::numpadParenLeft}, {Qt::Key_ParenRight, K::numpadParenRight},
};
// clang-format on

struct Tables {
    std::unordered_map<int, TerminalKey> byId;
    std::unordered_map<int, TerminalKey> keypadById;
    // Filled from kKeys alone, so "5" finds digit5 rather than numpad5, and "+", which has only a
    // keypad row, finds nothing.
    QHash<QString, TerminalKey> byChar;
};

// Built on the first call, while concurrent first callers wait. The builder calls keyLabel, so
// keyLabel must not call tables(): re-entering the initialization of a static is undefined
// behavior.
const Tables& tables() {
    static const Tables t = [] {
        Tables t;
        for (const Pair& p : kKeys) t.byId.emplace(p.qt, p.key);
        for (const Pair& p : kKeypadKeys) t.keypadById.emplace(p.qt, p.key);
        for (const Pair& p : kKeys) {
            const QString label = keyLabel(p.qt);
            // The length is in UTF-16 units: "Return" and "Backspace" stay out, but short names
            // such as "Up" and "F1" get in beside the single characters.
            if (label.isEmpty() || label.size() > 3) continue;
            // Key_A has the label "A", which gives the entries "A" and "a". The contains test
            // keeps the earlier row's key when two labels coincide, where insert alone would
            // overwrite it.
            for (const QString& l : {label, label.toUpper(), label.toLower()})
                if (!t.byChar.contains(l)) t.byChar.insert(l, p.key);
        }
        return t;
    }();
    return t;
}

}  // namespace

// Letters come out as capitals: Key_A is 0x41, hence "A", with or without Shift. Key_Up lies far
// above 0xFF and is named "Up" by QKeySequence. PortableText leaves names untranslated, so the
// character table does not vary with the user's language.
QString keyLabel(int qtKey) {
    // Below 0x100 Qt's key codes are the Latin-1 characters themselves.
    if (qtKey >= 0x20 && qtKey <= 0xFF) return QString(QChar(qtKey));
    return QKeySequence(qtKey).toString(QKeySequence::PortableText);
}

std::optional<TerminalKey> keyToTerminalKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    const Tables& t = tables();
    if (modifiers & Qt::KeypadModifier) {
        // A miss falls through to the ordinary keys: with the keypad modifier Key_5 is numpad5,
        // but Key_Left has no keypad row and becomes arrowLeft. Returning none here would lose
        // such keys.
        if (const auto it = t.keypadById.find(qtKey); it != t.keypadById.end()) return it->second;
    }
    if (const auto it = t.byId.find(qtKey); it != t.byId.end()) return it->second;
    return std::nullopt;
}

std::optional<TerminalKey> charToTerminalKey(const QString& text) {
    // One character: a surrogate pair counts as one.
    const qsizetype units = text.size();
    // Two units pass only if the first is a high surrogate. Without that test the committed text
    // "up" would match the lower-case entry made from the label "Up" and send an arrow key instead
    // of two letters. Empty text, which encodeCommittedText gets by trimming a lone space, finds
    // no key, so the space goes out as UTF-8.
    if (units == 0 || units > 2 || (units == 2 && !text.at(0).isHighSurrogate())) return std::nullopt;
    const Tables& t = tables();
    if (const auto it = t.byChar.constFind(text); it != t.byChar.constEnd()) return *it;
    return std::nullopt;
}

}  // namespace vk::input
