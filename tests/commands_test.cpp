/*
 * Checks the decoder of the receiver's five-byte commands in two ways. Literal commands are
 * compared with their descriptions, and a second decoder, written here from the protocol's rules,
 * is run against the real one for each value of each byte. Since the expected meaning shares no
 * table with the code under test, a wrong entry there cannot hide by being wrong on both sides.
 */
#include "link/commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace frg {
namespace {

using Kind = DecodedCommand::Kind;

// The receiver's mode codes, written out here rather than taken from the mode table.
constexpr struct {
    std::uint8_t code;
    ReceiverMode mode;
} kModeCodes[] = {
    {0x10, ReceiverMode::Lsb},    {0x11, ReceiverMode::Usb},      {0x14, ReceiverMode::AmNarrow},
    {0x15, ReceiverMode::AmWide}, {0x16, ReceiverMode::FmNarrow}, {0x17, ReceiverMode::FmWide},
};

std::optional<ReceiverMode> modeCoded(std::uint8_t code) {
    for (const auto& m : kModeCodes) {
        if (m.code == code) {
            return m.mode;
        }
    }
    return std::nullopt;
}

// Two digits and the closing NUL fill the three bytes exactly; a uint8_t never needs more.
std::string hex(std::uint8_t byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// What five bytes mean, from the protocol's rules alone: 0x0A and four bytes of two decimal
// digits each is a tuning command; a mode code and 0x01 four times a mode command.
DecodedCommand meaning(const ReceiverCommand& c) {
    // On a fault the function returns early, with the kind left at its default and no digits set.
    // The first bad byte decides the message.
    DecodedCommand d;
    if (c[0] == 0x0A) {
        std::string digits;
        for (std::size_t i = 1; i < 5; ++i) {
            // Each half of a byte is one decimal digit, so 0x1A fails on its low half and 0xA0 on
            // its high half. Faults number the bytes from 1, hence i + 1.
            if (c[i] >> 4 > 9 || (c[i] & 0x0F) > 9) {
                d.fault = "bad digit in byte " + std::to_string(i + 1);
                return d;
            }
            digits += static_cast<char>('0' + (c[i] >> 4));
            digits += static_cast<char>('0' + (c[i] & 0x0F));
        }
        d.kind = Kind::Tuning;
        d.digits = digits;
        return d;
    }
    if (const auto mode = modeCoded(c[0])) {
        for (std::size_t i = 1; i < 5; ++i) {
            if (c[i] != 0x01) {
                d.fault = "mode command byte " + std::to_string(i + 1) + " is not 01";
                return d;
            }
        }
        d.kind = Kind::Mode;
        d.mode = *mode;
        return d;
    }
    d.fault = "unknown first byte " + hex(c[0]);
    return d;
}

::testing::AssertionResult decodesAs(const ReceiverCommand& c, const DecodedCommand& expected) {
    const DecodedCommand got = decodeCommand(c);
    // The mode is compared only for mode commands, because for the other kinds it carries no
    // meaning.
    if (got.kind == expected.kind && got.fault == expected.fault && got.digits == expected.digits &&
        (got.kind != Kind::Mode || got.mode == expected.mode)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << hexBytes(c.data(), c.size()) << ": kind " << static_cast<int>(got.kind)
           << " digits \"" << got.digits << "\" fault \"" << got.fault << "\", expected kind "
           << static_cast<int>(expected.kind) << " digits \"" << expected.digits << "\" fault \""
           << expected.fault << "\"";
}

TEST(CommandDecoder, LiteralCommands) {
    struct Row {
        ReceiverCommand bytes;
        const char* described;
    };
    // The eight digits count units of 10 Hz: 14 55 25 00 reads as 145.52500 MHz. The decoder does
    // not check the receiver's range, so 0 and 999.99999 MHz are both valid here.
    const Row rows[] = {
        {{0x0A, 0x14, 0x55, 0x25, 0x00}, "tune 145.52500 MHz"},
        {{0x0A, 0x07, 0x42, 0x34, 0x50}, "tune 74.23450 MHz"},
        {{0x0A, 0x00, 0x00, 0x00, 0x00}, "tune 0.00000 MHz"},
        {{0x0A, 0x99, 0x99, 0x99, 0x99}, "tune 999.99999 MHz"},
        {{0x11, 0x01, 0x01, 0x01, 0x01}, "mode USB"},
        {{0x10, 0x01, 0x01, 0x01, 0x01}, "mode LSB"},
        {{0x15, 0x01, 0x01, 0x01, 0x01}, "mode AM wide"},
        {{0x16, 0x01, 0x01, 0x01, 0x01}, "mode FM narrow"},
        {{0x14, 0x01, 0x01, 0x01, 0x01}, "mode AM narrow"},
        {{0x17, 0x01, 0x01, 0x01, 0x01}, "mode FM wide"},
        {{0x0A, 0x1A, 0x00, 0x00, 0x00}, "invalid: bad digit in byte 2"},
        {{0x0A, 0x00, 0x00, 0x00, 0xA0}, "invalid: bad digit in byte 5"},
        {{0x11, 0x01, 0x01, 0x01, 0x00}, "invalid: mode command byte 5 is not 01"},
        {{0x17, 0x00, 0x01, 0x01, 0x01}, "invalid: mode command byte 2 is not 01"},
        {{0x12, 0x01, 0x01, 0x01, 0x01}, "invalid: unknown first byte 12"},
        {{0x00, 0x00, 0x00, 0x00, 0x00}, "invalid: unknown first byte 00"},
        {{0xFF, 0x01, 0x01, 0x01, 0x01}, "invalid: unknown first byte FF"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(describeCommand(row.bytes), row.described)
            << hexBytes(row.bytes.data(), row.bytes.size());
    }
}

// Every value at every byte position of a valid tuning command and of each valid mode command.
TEST(CommandDecoder, EveryByteValueAtEveryPosition) {
    // One tuning command and six mode commands, with 5 positions and 256 values each, make 7 * 5 *
    // 256 = 8960 decodes. Changing the first byte also crosses from one kind of command to the
    // other.
    std::vector<ReceiverCommand> valid = {{0x0A, 0x12, 0x34, 0x56, 0x78}};
    for (const auto& m : kModeCodes) {
        valid.push_back({m.code, 0x01, 0x01, 0x01, 0x01});
    }
    int failures = 0;
    for (const ReceiverCommand& base : valid) {
        for (std::size_t position = 0; position < base.size(); ++position) {
            for (int value = 0; value < 256; ++value) {
                ReceiverCommand c = base;
                c[position] = static_cast<std::uint8_t>(value);
                const ::testing::AssertionResult result = decodesAs(c, meaning(c));
                // Prints ten failures at most but counts them all, so a broken rule does not flood
                // the output and the final check still shows its extent.
                if (!result && ++failures <= 10) {
                    ADD_FAILURE() << result.message();
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace frg
