/*
 * Carries out the string sequences by which a program sets or queries the title, the colours, the
 * clipboard and a few current settings. The number leading an OSC payload picks the handler, and
 * the handlers peel further fields off a string_view with next_field(). Colour overrides live in
 * colors_, 0-255 for the palette and 256-258 for the dynamic colours, and an empty entry means no
 * override. A query that the engine's own state can answer goes out through reply(); another is
 * emitted as an event holding a function that formats the answer later.
 */
#include <charconv>
#include <cstdio>
#include <string>

#include "vt/terminal.h"
#include "vt/text_util.h"

namespace vk::vt {
namespace {

constexpr std::size_t kMaxTitleBytes = 4096;

// Splits off the text up to the next ';' (all of it when there is none).
std::string_view next_field(std::string_view& rest) {
    const std::size_t semi = rest.find(';');
    std::string_view field = rest.substr(0, semi);
    // A trailing ';' leaves the same empty rest as no ';' at all, so a loop that runs until the
    // rest is empty does not see a last empty field.
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    return field;
}

// Takes the whole field or nothing: at most five digits, so the value stays below 100000 and
// cannot overflow, and the check of `end` turns away "12x".
std::optional<unsigned> parse_number(std::string_view s) {
    unsigned v = 0;
    if (s.empty() || s.size() > 5) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<unsigned> hex(std::string_view s) {
    unsigned v = 0;
    if (s.empty() || s.size() > 4) return std::nullopt;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A component of 1 to 4 hex digits scaled to 8 bits.
std::optional<std::uint8_t> component(std::string_view s) {
    const auto v = hex(s);
    if (!v) return std::nullopt;
    // One digit gives a max of 15, so "8" becomes (8 * 255 + 7) / 15 = 136; four digits give
    // 65535, so "8000" becomes 128. Adding max / 2 rounds to the nearest value.
    const unsigned max = (1u << (4 * s.size())) - 1;
    return static_cast<std::uint8_t>((*v * 255 + max / 2) / max);
}

// "rgb:r/g/b" with 1-4 digits per component, or "#rgb", "#rrggbb",
// "#rrrgggbbb", "#rrrrggggbbbb".
std::optional<Rgb> parse_color(std::string_view s) {
    if (s.starts_with("rgb:")) {
        s.remove_prefix(4);
        const std::size_t a = s.find('/');
        const std::size_t b = a == std::string_view::npos ? a : s.find('/', a + 1);
        if (b == std::string_view::npos) return std::nullopt;
        const auto r = component(s.substr(0, a)), g = component(s.substr(a + 1, b - a - 1)),
                   bl = component(s.substr(b + 1));
        if (!r || !g || !bl) return std::nullopt;
        return Rgb{*r, *g, *bl};
    }
    if (s.starts_with('#') && (s.size() - 1) % 3 == 0 && s.size() > 1 && s.size() <= 13) {
        // The length limit of 13 keeps d within 1 to 4. This form is cut rather than scaled: with
        // three digits abc becomes ab, while a single digit is doubled, f giving 15 * 17 = 255.
        const std::size_t d = (s.size() - 1) / 3;
        const auto r = hex(s.substr(1, d)), g = hex(s.substr(1 + d, d)), b = hex(s.substr(1 + 2 * d, d));
        if (!r || !g || !b) return std::nullopt;
        // The leading digits are the most significant ones.
        const auto top = [d](unsigned v) { return static_cast<std::uint8_t>(d == 1 ? v * 17 : v >> (4 * (d - 2))); };
        return Rgb{top(*r), top(*g), top(*b)};
    }
    return std::nullopt;
}

std::string color_reply(std::string_view prefix, Rgb c, bool bel) {
    char buf[32];
    // Replies use four digits per component, so each byte is written twice: 0x12 becomes 1212,
    // which scales back to exactly 0x12.
    std::snprintf(buf, sizeof buf, "rgb:%02x%02x/%02x%02x/%02x%02x", c.r, c.r, c.g, c.g, c.b, c.b);
    return "\x1b]" + std::string(prefix) + buf + (bel ? "\x07" : "\x1b\\");
}

}  // namespace

void Terminal::set_title(std::string title) {
    // The cut counts bytes and may split a character, so it comes before the sanitizing and not
    // after it.
    title = detail::sanitize_utf8(std::string_view(title).substr(0, kMaxTitleBytes));
    title_ = title;
    if (title_.empty())
        emit(event::TitleReset{});
    else
        emit(event::TitleSet{std::move(title)});
}

void Terminal::osc_dispatch(std::string_view payload, bool bel) {
    std::string_view rest = payload;
    const auto command = parse_number(next_field(rest));
    if (!command) return;
    switch (*command) {
    case 0:
    case 2:
        set_title(std::string(rest));
        break;
    case 4:
        osc_color(0, rest, bel, false);
        break;
    case 10:
    case 11:
    case 12:
        // OSC 10, 11 and 12 map to entries 256, 257 and 258; 110 to 112 below reset the same
        // entries.
        osc_color(*command - 10 + 256, rest, bel, true);
        break;
    case 52:
        osc_clipboard(rest, bel);
        break;
    case 104:
        osc_reset_colors(rest);
        break;
    case 110:
    case 111:
    case 112:
        colors_[*command - 110 + 256].reset();
        break;
    default:
        break;
    }
}

// OSC 4 takes index;colour pairs; OSC 10-12 take colours for consecutive dynamic
// colours starting at the one named. A colour of "?" asks for the colour.
void Terminal::osc_color(unsigned index_base, std::string_view args, bool bel, bool dynamic) {
    // Counts on by one per colour in the dynamic form: "10;;#fff" leaves entry 256 alone, as its
    // field is empty, and sets 257.
    unsigned dyn = index_base;
    while (!args.empty()) {
        unsigned index;
        if (dynamic) {
            if (dyn > 258) return;
            index = dyn++;
        } else {
            const auto i = parse_number(next_field(args));
            // A bad index ends the whole sequence, since the pairing of the fields after it is in
            // doubt; the pairs before it have already taken effect.
            if (!i || *i > 255) return;
            index = *i;
        }
        const std::string_view wanted = next_field(args);
        // The reply repeats the number of the colour it is about, which need not be the one the
        // sequence began with: entry 257 is answered as "11;" even when reached from OSC 10.
        const std::string prefix =
            dynamic ? std::to_string(index - 256 + 10) + ";" : "4;" + std::to_string(index) + ";";
        if (wanted == "?") {
            if (colors_[index])
                reply(color_reply(prefix, *colors_[index], bel));
            else
                emit(event::ColorRequest{static_cast<std::uint16_t>(index),
                                         [prefix, bel](Rgb c) { return color_reply(prefix, c, bel); }});
        } else if (const auto c = parse_color(wanted)) {
            // A colour that does not parse changes nothing, and the loop goes on with the next
            // field.
            colors_[index] = *c;
        }
    }
}

// Without arguments this resets the 256 palette entries but not the dynamic colours. In a list, a
// bad index is skipped and the ones after it still count, unlike in osc_color().
void Terminal::osc_reset_colors(std::string_view args) {
    if (args.empty()) {
        for (unsigned i = 0; i < 256; ++i) colors_[i].reset();
        return;
    }
    while (!args.empty()) {
        const auto i = parse_number(next_field(args));
        if (i && *i < 256) colors_[*i].reset();
    }
}

void Terminal::osc_clipboard(std::string_view args, bool bel) {
    const std::size_t semi = args.find(';');
    if (semi == std::string_view::npos) return;
    const std::string_view selection = args.substr(0, semi);
    const std::string_view data = args.substr(semi + 1);
    // An empty selection counts as the clipboard, and a 'c' anywhere wins: "pc" is the clipboard,
    // "p" the selection.
    const ClipboardKind kind = selection.empty() || selection.find('c') != std::string_view::npos
                                   ? ClipboardKind::Clipboard
                                   : ClipboardKind::Selection;
    if (data == "?") {
        // An owned copy, since the function emitted below may run after the payload that
        // `selection` points into is gone. At most eight bytes of the program's text are echoed
        // back.
        const std::string sel(selection.empty() ? "c" : selection.substr(0, 8));
        emit(event::ClipboardLoad{kind, [sel, bel](std::string_view text) {
                                      return "\x1b]52;" + sel + ";" + detail::base64_encode(text) +
                                             (bel ? "\x07" : "\x1b\\");
                                  }});
        return;
    }
    auto text = detail::base64_decode(data);
    // Data that does not decode leaves the clipboard as it was.
    if (!text) return;
    emit(event::ClipboardStore{kind, detail::sanitize_utf8(*text)});
}

void Terminal::dcs_dispatch(const Sequence& seq, std::string_view data) {
    // DECRQSS: report a setting the way a program would set it.
    if (seq.intermediate() != '$' || seq.final_byte != 'q' || seq.prefix != 0) return;
    std::string answer;
    if (data == "m") {
        using namespace CellFlags;
        // The leading 0 resets everything, so that sending the answer back yields this pen
        // whatever was set before.
        answer = "0";
        const auto add = [&](std::string s) { answer += ";" + s; };
        if (pen_.flags & Bold) add("1");
        if (pen_.flags & Dim) add("2");
        if (pen_.flags & Italic) add("3");
        if (pen_.flags & Underline) add("4");
        if (pen_.flags & DoubleUnderline) add("4:2");
        if (pen_.flags & Undercurl) add("4:3");
        if (pen_.flags & DottedUnderline) add("4:4");
        if (pen_.flags & DashedUnderline) add("4:5");
        if (pen_.flags & Inverse) add("7");
        if (pen_.flags & Hidden) add("8");
        if (pen_.flags & Strikeout) add("9");
        // `base` is 30 for the foreground and 40 for the background. Named colour 9 gives 30 + 60
        // + 9 - 8 = 91, or 101 as a background; names from 16 up add nothing and leave the colour
        // to the leading 0.
        const auto color = [&](Color c, int base) {
            switch (c.kind()) {
                case Color::Kind::Named: {
                    const auto n = static_cast<unsigned>(c.named());
                    if (n < 8)
                        add(std::to_string(base + n));
                    else if (n < 16)
                        add(std::to_string(base + 60 + n - 8));
                    break;
                }
                case Color::Kind::Indexed: add(std::to_string(base + 8) + ":5:" + std::to_string(c.index())); break;
                case Color::Kind::Rgb: {
                    const Rgb v = c.rgb_value();
                    // The empty field after the 2 is the place of the colour space identifier,
                    // which the colon form has before red.
                    add(std::to_string(base + 8) + ":2::" + std::to_string(v.r) + ":" + std::to_string(v.g) + ":" +
                        std::to_string(v.b));
                    break;
                }
            }
        };
        color(pen_.fg, 30);
        color(pen_.bg, 40);
        answer += "m";
    } else if (data == "r") {
        answer = std::to_string(scroll_top_ + 1) + ";" + std::to_string(scroll_bottom_ + 1) + "r";
    } else if (data == " q") {
        int ps = 1;
        switch (cursor_style_.shape) {
            case CursorShape::Underline: ps = 3; break;
            case CursorShape::Beam: ps = 5; break;
            default: ps = 1; break;
        }
        // The odd numbers are the blinking shapes and the next even one is the steady form, so a
        // steady underline is 3 + 1 = 4.
        if (!cursor_style_.blinking) ++ps;
        answer = std::to_string(ps) + " q";
    }
    if (answer.empty())
        reply("\x1bP0$r\x1b\\");
    else
        reply("\x1bP1$r" + answer + "\x1b\\");
}

}  // namespace vk::vt
