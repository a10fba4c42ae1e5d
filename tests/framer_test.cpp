/*
 * Checks the decoding of five-byte receiver commands and the splitting of a byte stream into them.
 * The first two tests use free functions: one compares described text, the other builds commands
 * and decodes them again. The last drives one CommandFramer through calls with made-up times, each
 * step relying on the bytes that the step before left pending.
 */
#include "framer.h"

#include <gtest/gtest.h>

#include "link/commands.h"

namespace sim {
namespace {

TEST(Framer, DescribesCommands) {
    struct Case {
        frg::ReceiverCommand bytes;
        const char* meaning;
    };
    // The four bytes after 0A carry eight decimal digits, two to a byte, counting tens of hertz:
    // 14 55 25 00 is 14552500, thus 145.52500 MHz. A nibble above 9, as in 1A or A0, is a bad
    // digit. Faults number the bytes from 1, so the byte right after 0A is byte 2.
    const Case cases[] = {
        {{0x11, 1, 1, 1, 1}, "mode USB"},
        {{0x10, 1, 1, 1, 1}, "mode LSB"},
        {{0x14, 1, 1, 1, 1}, "mode AM narrow"},
        {{0x15, 1, 1, 1, 1}, "mode AM wide"},
        {{0x16, 1, 1, 1, 1}, "mode FM narrow"},
        {{0x17, 1, 1, 1, 1}, "mode FM wide"},
        {{0x0A, 0x14, 0x55, 0x25, 0x00}, "tune 145.52500 MHz"},
        {{0x0A, 0x07, 0x42, 0x34, 0x50}, "tune 74.23450 MHz"},
        {{0x0A, 0x00, 0x00, 0x00, 0x00}, "tune 0.00000 MHz"},
        {{0x0A, 0x1A, 0x00, 0x00, 0x00}, "invalid: bad digit in byte 2"},
        {{0x0A, 0x00, 0x00, 0x00, 0xA0}, "invalid: bad digit in byte 5"},
        {{0x11, 1, 1, 2, 1}, "invalid: mode command byte 4 is not 01"},
        {{0x42, 1, 1, 1, 1}, "invalid: unknown first byte 42"},
        {{0x12, 1, 1, 1, 1}, "invalid: unknown first byte 12"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frg::describeCommand(c.bytes), c.meaning);
    }
}

// Decoding is the inverse of building, for every mode and for tuning digits.
TEST(Framer, DecodesWhatTheLinkBuilds) {
    for (const frg::ModeFacts& facts : frg::kModes) {
        const frg::DecodedCommand decoded = frg::decodeCommand(frg::modeCommand(facts.mode));
        ASSERT_EQ(decoded.kind, frg::DecodedCommand::Kind::Mode) << facts.name;
        EXPECT_EQ(decoded.mode, facts.mode) << facts.name;
    }
    for (const char* digits : {"00000000", "14552500", "99999990", "07423450"}) {
        const frg::DecodedCommand decoded = frg::decodeCommand(frg::tuningCommand(digits));
        ASSERT_EQ(decoded.kind, frg::DecodedCommand::Kind::Tuning) << digits;
        EXPECT_EQ(decoded.digits, digits);
    }
}

TEST(Framer, FramesCommandsAndReportsFragmentsAfterAPause) {
    CommandFramer framer;
    const auto t0 = Clock::time_point{} + std::chrono::seconds(1);
    const std::uint8_t bytes[] = {0x11, 1, 1, 1, 1, 0x0A, 0x14};
    EXPECT_EQ(framer.feed(bytes, sizeof bytes, t0),
              std::vector<std::string>{"11 01 01 01 01  mode USB"});
    // 0A 14 are still pending, and a gap of exactly 100 ms is not yet a pause.
    EXPECT_TRUE(framer.idle(t0 + std::chrono::milliseconds(100)).empty());
    // A pause of more than 100 ms inside a command: the rest starts a new frame.
    const std::uint8_t rest[] = {0x10, 1, 1, 1, 1};
    // No idle call came after the deadline, so feed itself must report the old fragment before it
    // frames the new bytes.
    EXPECT_EQ(framer.feed(rest, sizeof rest, t0 + std::chrono::milliseconds(150)),
              (std::vector<std::string>{"0A 14  invalid: fragment of 2 bytes, then a pause",
                                        "10 01 01 01 01  mode LSB"}));
    // The last command was whole, so no bytes wait and no deadline runs.
    EXPECT_FALSE(framer.fragmentDeadline());
}

}  // namespace
}  // namespace sim
