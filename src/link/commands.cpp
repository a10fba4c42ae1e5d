/*
 * Builds the receiver's five-byte commands and turns such bytes back into a kind, a value and
 * readable text. The builders and decodeCommand share the two constants below, so what one side
 * packs the other accepts. The text functions rest on decodeCommand, which reports bad bytes as an
 * Invalid result instead of throwing. Nothing is kept between calls.
 */
#include "link/commands.h"

#include <cstdio>
#include <utility>

#include "base/failure.h"

namespace frg {
namespace {

// decodeCommand tests for this before it looks up mode codes, so a mode with the same code would
// be read as tuning.
constexpr std::uint8_t kTuningCode = 0x0A;
constexpr std::uint8_t kModeFiller = 0x01;

DecodedCommand invalid(std::string fault) {
    return {DecodedCommand::Kind::Invalid, {}, {}, std::move(fault)};
}

}  // namespace

ModeCommand modeCommand(ReceiverMode mode) {
    const std::uint8_t f = kModeFiller;
    return {modeFacts(mode).code, f, f, f, f};
}

TuningCommand tuningCommand(std::string_view digits) {
    // The loop below indexes eight characters and subtracts '0' unchecked, so it relies on this
    // test.
    if (digits.size() != 8 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        throw Failure(message::kIllegalFunctionCall, "tuningCommand");
    }
    TuningCommand command{kTuningCode, 0, 0, 0, 0};
    for (std::size_t pair = 0; pair < 4; ++pair) {
        const int high = digits[2 * pair] - '0';
        const int low = digits[2 * pair + 1] - '0';
        // "42" gives 16 * 4 + 2 = 66, which is 0x42: the byte in hexadecimal reads as the two
        // digits.
        command[pair + 1] = static_cast<std::uint8_t>(16 * high + low);
    }
    return command;
}

DecodedCommand decodeCommand(const ReceiverCommand& command) {
    if (command[0] == kTuningCode) {
        std::string digits;
        for (std::size_t i = 1; i < command.size(); ++i) {
            const int high = command[i] >> 4;
            const int low = command[i] & 0x0F;
            // A nibble can hold up to 15: 0x4A has low = 10 and is refused. Faults count bytes
            // from 1, so command[1] is byte 2, and only the first bad byte is named.
            if (high > 9 || low > 9) {
                return invalid("bad digit in byte " + std::to_string(i + 1));
            }
            digits += static_cast<char>('0' + high);
            digits += static_cast<char>('0' + low);
        }
        return {DecodedCommand::Kind::Tuning, {}, digits, {}};
    }
    if (const auto mode = modeOfCode(command[0])) {
        for (std::size_t i = 1; i < command.size(); ++i) {
            if (command[i] != kModeFiller) {
                return invalid("mode command byte " + std::to_string(i + 1) + " is not 01");
            }
        }
        return {DecodedCommand::Kind::Mode, *mode, {}, {}};
    }
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", command[0]);
    return invalid(std::string("unknown first byte ") + hex);
}

std::string describeCommand(const ReceiverCommand& command) {
    const DecodedCommand decoded = decodeCommand(command);
    switch (decoded.kind) {
        case DecodedCommand::Kind::Mode:
            return "mode " + std::string(modeFacts(decoded.mode).name);
        case DecodedCommand::Kind::Tuning: {
            // Tens of hertz: three digits of MHz, then five decimals.
            std::string mhz = decoded.digits.substr(0, 3);
            // "07423450" gives "074", trimmed to "74", then "23450". The size test keeps the last
            // zero, so "000" becomes "0".
            while (mhz.size() > 1 && mhz.front() == '0') {
                mhz.erase(0, 1);
            }
            return "tune " + mhz + "." + decoded.digits.substr(3) + " MHz";
        }
        case DecodedCommand::Kind::Invalid:
            break;
    }
    return "invalid: " + decoded.fault;
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        // No space comes before the first byte; a count of 0 gives an empty string without reading
        // bytes.
        if (!text.empty()) {
            text += ' ';
        }
        text += hex;
    }
    return text;
}

std::string commandReport(const ReceiverCommand& command) {
    return hexBytes(command.data(), command.size()) + "  " + describeCommand(command);
}

}  // namespace frg
