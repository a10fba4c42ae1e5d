#include "console/keys.h"

#include <iterator>
#include <string_view>

namespace frg {
namespace {

std::string extended(int scanCode) {
    return std::string{'\0', static_cast<char>(scanCode)};
}

// What each named key is on a PC keyboard: a character, or an extended key's scan code. In the
// order of NamedKey.
struct PcKey {
    NamedKey named;
    char character;
    int scanCode;
};
constexpr PcKey kPcKeys[] = {
    {NamedKey::Up, 0, 72},
    {NamedKey::Down, 0, 80},
    {NamedKey::Left, 0, 75},
    {NamedKey::Right, 0, 77},
    {NamedKey::Home, 0, 71},
    {NamedKey::End, 0, 79},
    {NamedKey::PageUp, 0, 73},
    {NamedKey::PageDown, 0, 81},
    {NamedKey::Insert, 0, 82},
    {NamedKey::Delete, 0, 83},
    {NamedKey::F1, 0, 59},
    {NamedKey::F2, 0, 60},
    {NamedKey::F3, 0, 61},
    {NamedKey::F4, 0, 62},
    {NamedKey::F5, 0, 63},
    {NamedKey::F6, 0, 64},
    {NamedKey::F7, 0, 65},
    {NamedKey::F8, 0, 66},
    {NamedKey::F9, 0, 67},
    {NamedKey::F10, 0, 68},
    {NamedKey::F11, 0, 133},
    {NamedKey::F12, 0, 134},
    {NamedKey::ShiftTab, 0, 15},
    {NamedKey::Backspace, key::kBackspace, 0},
    {NamedKey::Enter, key::kEnter, 0},
};
static_assert(std::size(kPcKeys) == kNamedKeys, "a PC key for every named key");
constexpr bool inNamedKeyOrder() {
    for (std::size_t i = 0; i < kNamedKeys; ++i) {
        if (static_cast<std::size_t>(kPcKeys[i].named) != i) {
            return false;
        }
    }
    return true;
}
static_assert(inNamedKeyOrder(), "kPcKeys in the order of NamedKey");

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
    const auto index = static_cast<std::size_t>(named);
    if (index >= kNamedKeys) {
        // Keys a PC keyboard has no code for (mouse, unusual keypad keys) still reach screens
        // as an extended key, which every screen ignores.
        return extended(0);
    }
    const PcKey& key = kPcKeys[index];
    return key.character != 0 ? std::string(1, key.character) : extended(key.scanCode);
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
