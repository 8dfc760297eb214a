#include "terminal/core/charset.h"

namespace vk::terminal {
namespace {

// DEC special graphics for 0x5F..0x7E.
constexpr char32_t kDecSpecialGraphics[] = {
    0x00A0,  // _
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,  // ` a b c d e f g
    0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  // h i j k l m n o
    0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  // p q r s t u v w
    0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,          // x y z { | } ~
};

CharsetTranslator translatorFor(char32_t designator) {
    switch (designator) {
        case U'0': return &decSpecGraphicsTranslator;
        case U'A': return &britishTranslator;
        case U'B': return &asciiTranslator;
        default: return nullptr;
    }
}

}  // namespace

char32_t asciiTranslator(char32_t cp) { return cp; }

char32_t decSpecGraphicsTranslator(char32_t cp) {
    if (cp >= 0x5F && cp < 0x7F) return kDecSpecialGraphics[cp - 0x5F];
    return cp;
}

char32_t britishTranslator(char32_t cp) { return cp == U'#' ? U'\u00a3' : cp; }

void Charset::designate(int g, char32_t designator) {
    if (g < 0 || g >= kSets) return;
    const CharsetTranslator t = translatorFor(designator);
    if (!t) return;
    map_[static_cast<std::size_t>(g)] = t;
    refresh();
}

void Charset::use(int g) {
    if (g < 0 || g >= kSets) return;
    activeNumber_ = g;
    refresh();
}

void Charset::takeCurrentFrom(const Charset& other) {
    map_ = other.map_;
    activeNumber_ = other.activeNumber_;
    refresh();
}

void Charset::save() {
    savedMap_ = map_;
    savedNumber_ = activeNumber_;
}

void Charset::restore() {
    map_ = savedMap_;
    activeNumber_ = savedNumber_;
    refresh();
}

void Charset::refresh() {
    const CharsetTranslator t = map_[static_cast<std::size_t>(activeNumber_)];
    active_ = t ? t : &asciiTranslator;
}

}  // namespace vk::terminal
