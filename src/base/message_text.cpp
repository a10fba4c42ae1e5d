/*
 * Makes user-supplied text fit to repeat on a terminal and works out from the locale variables
 * which character set applies. The escaping loop asks the UTF-8 check for a character's length and
 * falls back to handling one byte when the answer is 0.
 */
#include "base/message_text.h"

#include <cstdio>

namespace frg {
namespace {

// The length of the valid UTF-8 character at the start of `text` from U+00A0 up, or 0.
std::size_t printableUtf8Length(std::string_view text) {
    // Reading past the end yields 0, which is no continuation byte, so a sequence cut short fails
    // the checks without reading out of bounds.
    const auto at = [&text](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0U;
    };
    const unsigned lead = at(0);
    const auto continues = [&at](std::size_t i) { return (at(i) & 0xC0U) == 0x80U; };
    if (lead >= 0xC2 && lead <= 0xDF) {
        // C2 80 to C2 9F are the C1 controls.
        return continues(1) && !(lead == 0xC2 && at(1) < 0xA0) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;   // over-long below
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;  // surrogates above
        return at(1) >= low && at(1) <= high && continues(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;   // over-long below
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;  // above U+10FFFF
        return at(1) >= low && at(1) <= high && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

bool isUtf8Codeset(std::string_view locale) {
    const std::size_t dot = locale.find('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string codeset;
    // Takes what lies between the dot and any '@': "de_DE.UTF-8@euro" gives "utf8". Without '@'
    // the count is huge and substr stops at the end.
    for (const char c : locale.substr(dot + 1, locale.find('@', dot) - dot - 1)) {
        if (c != '-') {
            codeset += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return codeset == "utf8";
}

}  // namespace

std::string escapedForMessage(std::string_view text, Charset charset, std::size_t longest) {
    std::string escaped;
    std::size_t characters = 0;
    std::size_t i = 0;
    // `characters` counts source characters, not output length: an escaped byte such as \x1B adds
    // four to the output but one to the count.
    for (; i < text.size() && characters < longest; ++characters) {
        const std::size_t length =
            charset == Charset::Utf8 ? printableUtf8Length(text.substr(i)) : 0;
        if (length > 0) {
            escaped.append(text.substr(i, length));
            i += length;
            continue;
        }
        const char c = text[i++];
        // Without the unsigned cast, a byte from 0x80 up could be negative where char is signed,
        // and would pass for a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            escaped += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", byte);
            escaped += code;
        } else {
            escaped += c;
        }
    }
    // Input is left over only when the limit ended the loop, so text of exactly `longest`
    // characters gets no dots.
    return i < text.size() ? escaped + "..." : escaped;
}

Charset charsetOf(const EnvironmentLookup& environment) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = environment(name);
        // The first non-empty variable decides alone: LC_ALL=C gives Ascii even when LANG names
        // UTF-8.
        if (value != nullptr && *value != '\0') {
            return isUtf8Codeset(value) ? Charset::Utf8 : Charset::Ascii;
        }
    }
    return Charset::Ascii;
}

}  // namespace frg
