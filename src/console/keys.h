#pragma once

#include <cstddef>
#include <string>

namespace frg {

// Keys as the program sees them: one character, or for a key without a character the
// character 0 followed by the key's PC scan code.
namespace key {
inline constexpr char kBackspace = 8;
inline constexpr char kEnter = 13;
inline constexpr char kEscape = 27;
}  // namespace key

enum class NamedKey {
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    ShiftTab,
    Backspace,
    Enter,
    Other,  // a key a PC keyboard has no code for
};
// How many keys have a name, Other not counted.
inline constexpr std::size_t kNamedKeys = static_cast<std::size_t>(NamedKey::Other);

// The key for one byte from the terminal: Backspace (8 or 127) is character 8, Enter (10 or
// 13) is character 13; the NUL of Ctrl+@ is the extended key 0, 3, as on a PC keyboard.
std::string keyForByte(unsigned char byte);
// The key for a decoded terminal key.
std::string keyForNamed(NamedKey named);
// The key for Alt and a character, which terminals send as Escape and the character: the PC's
// Alt scan code for letters and digits, another extended key for the rest.
std::string keyForAlt(unsigned char byte);

}  // namespace frg
