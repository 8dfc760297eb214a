#pragma once

#include <array>

namespace vk::terminal {

using CharsetTranslator = char32_t (*)(char32_t);

char32_t asciiTranslator(char32_t cp);
char32_t decSpecGraphicsTranslator(char32_t cp);
// The United Kingdom set: ASCII with a pound sign for #.
char32_t britishTranslator(char32_t cp);

// The G0 to G3 character-set state of one screen buffer.
class Charset {
public:
    char32_t translate(char32_t cp) const { return active_(cp); }
    // True while the active set leaves every code point unchanged, so the
    // printing fast path can skip translation.
    bool isIdentity() const { return active_ == &asciiTranslator; }

    void designate(int g, char32_t designator);
    void use(int g);
    void save();
    void restore();
    // Takes the sets in use from another buffer's state, keeping this one's
    // saved copy: the screens share the sets, each has its saved cursor.
    void takeCurrentFrom(const Charset& other);

    int activeSet() const { return activeNumber_; }

private:
    static constexpr int kSets = 4;
    void refresh();

    // A null entry means "not designated": the set behaves as ASCII.
    std::array<CharsetTranslator, kSets> map_{};
    int activeNumber_ = 0;
    CharsetTranslator active_ = &asciiTranslator;
    std::array<CharsetTranslator, kSets> savedMap_{};
    int savedNumber_ = 0;
};

}  // namespace vk::terminal
