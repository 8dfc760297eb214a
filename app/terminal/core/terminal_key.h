/*
 * Defines the terminal's keys once, as a macro list, and expands that list into the enum; the name
 * table behind toString expands the same list. A key added to the list therefore gets its
 * enumerator and its name together, and the two cannot drift apart. The inline helpers work by
 * arithmetic on enumerator values, so they rest on the order of the list and not on the names in
 * it.
 */
#pragma once

#include <string>

namespace vk::terminal {

// Logical keys of a full keyboard; the view maps platform keys onto them.
// The letters keyA..keyZ are consecutive and in alphabetical order.
#define VK_TERMINAL_KEYS(X)                                                                                          \
    X(none)                                                                                                          \
    X(keyA) X(keyB) X(keyC) X(keyD) X(keyE) X(keyF) X(keyG) X(keyH) X(keyI) X(keyJ) X(keyK) X(keyL) X(keyM)         \
    X(keyN) X(keyO) X(keyP) X(keyQ) X(keyR) X(keyS) X(keyT) X(keyU) X(keyV) X(keyW) X(keyX) X(keyY) X(keyZ)         \
    X(digit0) X(digit1) X(digit2) X(digit3) X(digit4) X(digit5) X(digit6) X(digit7) X(digit8) X(digit9)             \
    X(f1) X(f2) X(f3) X(f4) X(f5) X(f6) X(f7) X(f8) X(f9) X(f10) X(f11) X(f12)                                      \
    X(f13) X(f14) X(f15) X(f16) X(f17) X(f18) X(f19) X(f20) X(f21) X(f22) X(f23) X(f24)                             \
    X(numpad0) X(numpad1) X(numpad2) X(numpad3) X(numpad4) X(numpad5) X(numpad6) X(numpad7) X(numpad8) X(numpad9)   \
    X(numpadAdd) X(numpadSubtract) X(numpadMultiply) X(numpadDivide) X(numpadDecimal) X(numpadComma)                 \
    X(numpadEqual) X(numpadEnter) X(numpadClear) X(numpadParenLeft) X(numpadParenRight)                              \
    X(arrowLeft) X(arrowUp) X(arrowRight) X(arrowDown)                                                               \
    X(escape) X(tab) X(backtab) X(backspace) X(returnKey) X(enter) X(insert) X(deleteKey)                            \
    X(home) X(end) X(pageUp) X(pageDown) X(space)                                                                    \
    X(quote) X(backquote) X(comma) X(minus) X(period) X(slash) X(semicolon) X(equal)                                \
    X(bracketLeft) X(bracketRight) X(backslash) X(intlBackslash) X(intlRo) X(intlYen)                                \
    X(shift) X(shiftLeft) X(shiftRight) X(control) X(controlLeft) X(controlRight) X(alt) X(altLeft) X(altRight)     \
    X(meta) X(metaLeft) X(metaRight) X(capsLock) X(numLock) X(scrollLock) X(fn) X(fnLock)                           \
    X(pause) X(print) X(printScreen) X(help) X(contextMenu) X(power) X(sleep) X(wakeUp) X(select) X(execute)        \
    X(undo) X(redo) X(copy) X(cut) X(paste) X(find) X(again) X(props) X(open) X(close) X(eject)                      \
    X(mediaPlay) X(mediaPause) X(mediaPlayPause) X(mediaStop) X(mediaRecord) X(mediaFastForward) X(mediaRewind)     \
    X(mediaTrackNext) X(mediaTrackPrevious) X(audioVolumeUp) X(audioVolumeDown) X(audioVolumeMute)                   \
    X(brightnessUp) X(brightnessDown)                                                                                \
    X(browserBack) X(browserForward) X(browserRefresh) X(browserStop) X(browserSearch) X(browserFavorites)          \
    X(browserHome) X(launchMail) X(launchApp1) X(launchApp2)                                                         \
    X(convert) X(nonConvert) X(kanaMode) X(hiraganaKatakana) X(zenkakuHankaku) X(lang1) X(lang2) X(lang3) X(lang4)  \
    X(lang5)

// No enumerator has an explicit value, so each equals its position in the list: none is 0, keyA 1,
// keyZ 26, digit0 27. Inserting a key in the middle renumbers the keys after it, which matters
// wherever the number itself is kept.
enum class TerminalKey {
#define VK_TERMINAL_KEY_ENUM(name) name,
    VK_TERMINAL_KEYS(VK_TERMINAL_KEY_ENUM)
#undef VK_TERMINAL_KEY_ENUM
};

// Both ends are included. An entry placed between keyA and keyZ in the list would count as a
// letter here and would shift letterIndex.
inline bool isLetterKey(TerminalKey key) { return key >= TerminalKey::keyA && key <= TerminalKey::keyZ; }
// Zero-based place in the alphabet: keyA gives 0, keyC 2, keyZ 25. There is no range check, so
// none gives -1 and digit0 gives 26; ask isLetterKey first.
inline int letterIndex(TerminalKey key) { return static_cast<int>(key) - static_cast<int>(TerminalKey::keyA); }

// "TerminalKey." followed by the key's name.
std::string toString(TerminalKey key);

}  // namespace vk::terminal
