#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace frg {

enum class ReceiverMode { Usb, Lsb, AmWide, FmNarrow, AmNarrow, FmWide };

// Everything the program knows of one operating mode.
struct ModeFacts {
    ReceiverMode mode;
    std::uint8_t code;       // the first byte of the mode command
    std::string_view name;   // how the simulator reports the mode
    char key;                // the upper-case key that selects it; the lower-case one does too
    std::string_view label;  // what the mode field shows
};

// The six modes, in the order of the control screen's legend.
inline constexpr std::array<ModeFacts, 6> kModes{{
    {ReceiverMode::Usb, 0x11, "USB", 'U', " USB   "},
    {ReceiverMode::Lsb, 0x10, "LSB", 'L', " LSB   "},
    {ReceiverMode::AmWide, 0x15, "AM wide", 'A', "AM - W"},
    {ReceiverMode::FmNarrow, 0x16, "FM narrow", 'F', "FM - N"},
    {ReceiverMode::AmNarrow, 0x14, "AM narrow", 'N', "AM - N"},
    {ReceiverMode::FmWide, 0x17, "FM wide", 'W', "FM - W"},
}};

const ModeFacts& modeFacts(ReceiverMode mode);
// The mode whose code byte is `code`; nothing for any other byte.
std::optional<ReceiverMode> modeOfCode(std::uint8_t code);

}  // namespace frg
