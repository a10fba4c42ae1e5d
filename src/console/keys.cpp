#include "console/keys.h"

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

}  // namespace frg
