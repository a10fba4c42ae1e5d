#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/modes.h"

namespace frg {

// Every command to the receiver is five bytes.
using ReceiverCommand = std::array<std::uint8_t, 5>;
using ModeCommand = ReceiverCommand;
using TuningCommand = ReceiverCommand;

// The mode's code byte, then 0x01 four times.
ModeCommand modeCommand(ReceiverMode mode);

// 0x0A, then the eight digits d1..d8 (the receiver's frequency in tens of hertz, most
// significant first) packed two to a byte, the first of each pair in the high nibble.
// Anything but eight characters '0'..'9' fails with "Illegal function call".
TuningCommand tuningCommand(std::string_view digits);

// What five bytes mean to the receiver: the inverse of modeCommand and tuningCommand.
struct DecodedCommand {
    enum class Kind { Mode, Tuning, Invalid };
    Kind kind = Kind::Invalid;
    ReceiverMode mode{};  // Kind::Mode
    std::string digits;   // Kind::Tuning: d1..d8
    std::string fault;    // Kind::Invalid: what is wrong and where, e.g. "bad digit in byte 2"
};

DecodedCommand decodeCommand(const ReceiverCommand& command);

// Bytes in hexadecimal, separated by spaces: "0A 07 42 34 50".
std::string hexBytes(const std::uint8_t* bytes, std::size_t count);

// A command as the simulator reports it: its bytes, two spaces, its meaning
// ("0A 07 42 34 50  tune 74.23450 MHz").
std::string commandReport(const ReceiverCommand& command);

// The decoded command in words: "mode USB", "tune 145.52500 MHz" (MHz without leading
// zeros, then five decimals), or "invalid: " and the fault.
std::string describeCommand(const ReceiverCommand& command);

}  // namespace frg
