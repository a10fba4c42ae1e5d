#include "console/keys.h"

#include <string_view>

namespace frg {
namespace {

std::string extended(int scanCode) {
    return std::string{'\0', static_cast<char>(scanCode)};
}

}  // namespace

std::string keyForByte(unsigned char byte) {
    switch (byte) {
        case 8:
        case 127:
            return std::string(1, key::kBackspace);
        case 10:
        case 13:
            return std::string(1, key::kEnter);
        case 0:
            return extended(3);
        default:
            return std::string(1, static_cast<char>(byte));
    }
}

std::string keyForNamed(NamedKey named) {
    switch (named) {
        case NamedKey::Up:
            return extended(72);
        case NamedKey::Down:
            return extended(80);
        case NamedKey::Left:
            return extended(75);
        case NamedKey::Right:
            return extended(77);
        case NamedKey::Home:
            return extended(71);
        case NamedKey::End:
            return extended(79);
        case NamedKey::PageUp:
            return extended(73);
        case NamedKey::PageDown:
            return extended(81);
        case NamedKey::Insert:
            return extended(82);
        case NamedKey::Delete:
            return extended(83);
        case NamedKey::F1:
            return extended(59);
        case NamedKey::F2:
            return extended(60);
        case NamedKey::F3:
            return extended(61);
        case NamedKey::F4:
            return extended(62);
        case NamedKey::F5:
            return extended(63);
        case NamedKey::F6:
            return extended(64);
        case NamedKey::F7:
            return extended(65);
        case NamedKey::F8:
            return extended(66);
        case NamedKey::F9:
            return extended(67);
        case NamedKey::F10:
            return extended(68);
        case NamedKey::F11:
            return extended(133);
        case NamedKey::F12:
            return extended(134);
        case NamedKey::ShiftTab:
            return extended(15);
        case NamedKey::Backspace:
            return std::string(1, key::kBackspace);
        case NamedKey::Enter:
            return std::string(1, key::kEnter);
        case NamedKey::Other:
            break;
    }
    // Keys a PC keyboard has no code for (mouse, unusual keypad keys) still reach screens as
    // an extended key, which every screen ignores.
    return extended(0);
}

std::string keyForAlt(unsigned char byte) {
    // Alt+Q .. Alt+P, Alt+A .. Alt+L and Alt+Z .. Alt+M follow the keyboard's rows.
    static constexpr const char* kRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static constexpr int kFirstCode[] = {16, 30, 44};
    const char lower = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    for (std::size_t r = 0; r < 3; ++r) {
        const std::string_view row = kRows[r];
        if (const std::size_t at = row.find(lower); at != std::string_view::npos) {
            return extended(kFirstCode[r] + static_cast<int>(at));
        }
    }
    if (byte >= '1' && byte <= '9') {
        return extended(120 + byte - '1');
    }
    if (byte == '0') {
        return extended(129);
    }
    return keyForNamed(NamedKey::Other);
}

}  // namespace frg
