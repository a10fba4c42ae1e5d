#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace frg {

enum class ReceiverMode { Usb, Lsb, AmWide, FmNarrow, AmNarrow, FmWide };

// Every command to the receiver is five bytes.
using ReceiverCommand = std::array<std::uint8_t, 5>;
using ModeCommand = ReceiverCommand;
using TuningCommand = ReceiverCommand;

// The mode's code byte, then 0x01 four times.
ModeCommand modeCommand(ReceiverMode mode);

// 0x0A, then the eight digits d1..d8 (the receiver's frequency in tens of hertz, most
// significant first) packed two to a byte, the first of each pair in the high nibble.
// `digits` must be eight characters '0'..'9'.
TuningCommand tuningCommand(std::string_view digits);

}  // namespace frg
