/*
 * Runs typed MHz text and Hz values through the functions that check, round and print frequencies.
 * checkFrequency turns text into Hz or a reason for refusal, and receiverDigits then takes the Hz
 * of an accepted row. Many rows sit on a range's edge or one 100 Hz step past it, so a moved limit
 * or converter offset fails a row that names its input.
 */
#include "tuning/tuning_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace frg {
namespace {

TEST(TuningLimits, FrequenciesTakenAndTheirCommandDigits) {
    struct Case {
        FrequencyRange range;
        std::string mhz;
        std::string digits;  // d1..d8 after the converter
    };
    // The digits count units of 10 Hz. Range 1 sends the frequency itself, range 2 adds 60 MHz and
    // range 3 takes off 400 MHz: 14.2345 becomes 74.2345 MHz, sent as 07423450, and 1296.525
    // becomes 896.525 MHz, sent as 89652500.
    const Case cases[] = {
        {FrequencyRange::One, "60", "06000000"},
        {FrequencyRange::One, "145.5125", "14551250"},  // 12.5 kHz channels, finer than typed
        {FrequencyRange::One, "0145.52500", "14552500"},
        {FrequencyRange::One, "905", "90500000"},
        {FrequencyRange::One, "905.0000", "90500000"},
        {FrequencyRange::Two, "0", "06000000"},
        {FrequencyRange::Two, ".0001", "06000010"},
        {FrequencyRange::Two, "14.2345", "07423450"},
        {FrequencyRange::Two, "39.9999", "09999990"},
        {FrequencyRange::Two, "40", "10000000"},
        {FrequencyRange::Two, "69.9999", "12999990"},
        {FrequencyRange::Three, "800", "40000000"},
        {FrequencyRange::Three, "912", "51200000"},
        {FrequencyRange::Three, "1000", "60000000"},
        {FrequencyRange::Three, "1296.525", "89652500"},
        {FrequencyRange::Three, "1304.9999", "90499990"},
    };
    for (const Case& c : cases) {
        const CheckedFrequency checked = checkFrequency(c.range, c.mhz);
        // Checks that a value is present, not that it is nonzero, since range 2 accepts 0 Hz.
        // ASSERT leaves the test before an empty hz could be dereferenced below.
        ASSERT_TRUE(checked.hz) << c.mhz << ": " << checked.error;
        EXPECT_EQ(receiverDigits(c.range, *checked.hz), c.digits) << c.mhz;
    }
}

TEST(TuningLimits, FrequenciesRefusedWithTheirReason) {
    struct Case {
        FrequencyRange range;
        std::string mhz;
        std::string error;
    };
    // A billion MHz must come back as above the range, not as malformed text, and 145.000000001,
    // which is no whole number of Hz, still gets the step message.
    const Case cases[] = {
        {FrequencyRange::One, "", "not a frequency in MHz"},
        {FrequencyRange::One, ".", "not a frequency in MHz"},
        {FrequencyRange::One, "145,525", "not a frequency in MHz"},
        {FrequencyRange::One, "1.2.3", "not a frequency in MHz"},
        {FrequencyRange::One, "-145", "not a frequency in MHz"},
        {FrequencyRange::One, "145.525e0", "not a frequency in MHz"},
        {FrequencyRange::One, "59.9999", "below range 1 (60 to 905 MHz)"},
        {FrequencyRange::One, "905.0001", "above range 1 (60 to 905 MHz)"},
        {FrequencyRange::One, "145.52501", "range 1 tunes in steps of 100 Hz"},
        {FrequencyRange::One, "145.000000001", "range 1 tunes in steps of 100 Hz"},
        {FrequencyRange::One, "1000000000", "above range 1 (60 to 905 MHz)"},
        {FrequencyRange::Two, "70", "above range 2 (0 to 69.9999 MHz)"},
        {FrequencyRange::Two, "14.23455", "range 2 tunes in steps of 100 Hz"},
        {FrequencyRange::Three, "799.9999", "below range 3 (800 to 1304.9999 MHz)"},
        {FrequencyRange::Three, "1305", "above range 3 (800 to 1304.9999 MHz)"},
        {FrequencyRange::Three, "1450", "above range 3 (800 to 1304.9999 MHz)"},
    };
    for (const Case& c : cases) {
        const CheckedFrequency checked = checkFrequency(c.range, c.mhz);
        EXPECT_FALSE(checked.hz) << c.mhz;
        EXPECT_EQ(checked.error, c.error) << c.mhz;
    }
}

TEST(TuningLimits, NearestStepRoundsHalvesUp) {
    struct Case {
        std::int64_t hz, nearest;
    };
    // The halfway value 145,525,050 goes up to 145,525,100; one Hz less goes down to 145,525,000.
    for (const Case& c : {Case{145'525'049, 145'525'000}, Case{145'525'050, 145'525'100},
                          Case{145'525'000, 145'525'000}, Case{49, 0}}) {
        EXPECT_EQ(nearestStep(FrequencyRange::One, c.hz), c.nearest) << c.hz;
    }
}

TEST(TuningLimits, MegahertzText) {
    struct Case {
        std::int64_t hz;
        std::string text;
    };
    // Trailing zeros are dropped, and the point too for whole megahertz, but a value below 1 MHz
    // keeps its leading 0.
    for (const Case& c : {Case{145'525'000, "145.525"}, Case{12'500, "0.0125"},
                          Case{60'000'000, "60"}, Case{1'304'999'900, "1304.9999"}, Case{0, "0"}}) {
        EXPECT_EQ(megahertzText(c.hz), c.text) << c.hz;
    }
}

}  // namespace
}  // namespace frg
