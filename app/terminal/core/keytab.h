#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/core/terminal_key.h"

namespace vk::terminal {

// Raised by the keytab tokenizer and parser; they carry no message.
struct TokenizeError : std::exception {
    const char* what() const noexcept override { return "TokenizeError"; }
};
struct ParseError : std::exception {
    const char* what() const noexcept override { return "ParseError"; }
};

enum class KeytabTokenType { keyboard, keyDefine, keyName, modeStatus, mode, colon, input, shortcut };

struct KeytabToken {
    KeytabTokenType type;
    std::string text;

    bool operator==(const KeytabToken&) const = default;
    std::string toString() const;
};

std::vector<KeytabToken> tokenizeKeytab(std::string_view text);

enum class KeytabActionType { input, shortcut };

struct KeytabAction {
    KeytabActionType type = KeytabActionType::input;
    std::string value;

    // An input with its escapes resolved; a shortcut's name as it is.
    std::string unescapedValue() const;
    std::string toString() const;
};

// The conditions a keytab record can set, in the order of their text form.
enum class KeytabMode { alt, control, shift, anyMod, ansi, appScreen, keyPad, appCuKeys, appKeyPad, newLine, mac };
inline constexpr int kKeytabModeCount = 11;

struct KeytabRecord {
    std::string keyName;
    TerminalKey key = TerminalKey::none;
    KeytabAction action;
    std::array<std::optional<bool>, kKeytabModeCount> conditions{};

    std::optional<bool> condition(KeytabMode m) const { return conditions[static_cast<std::size_t>(m)]; }
    std::string toString() const;
};

// What a key press looks like to the keytab.
struct KeytabQuery {
    TerminalKey key = TerminalKey::none;
    bool alt = false;
    bool appCursorKeys = false;
    bool appKeyPad = false;
    bool appScreen = false;
    bool ctrl = false;
    bool mac = false;
    bool newLineMode = false;
    bool shift = false;
};

class Keytab {
public:
    std::string name;
    std::vector<KeytabRecord> records;

    // Throws TokenizeError or ParseError on malformed text.
    static Keytab parse(std::string_view text);
    // The built-in keytab, parsed once on first use.
    static const Keytab& defaultKeytab();
    static std::string_view defaultKeytabText();

    const KeytabRecord* find(const KeytabQuery& query) const;
};

std::string keytabUnescape(std::string_view text);

}  // namespace vk::terminal
