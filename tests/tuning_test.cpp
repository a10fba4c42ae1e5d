// The entry field's typing and the worked examples of the translation to receiver digits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tuning/entry_typing.h"
#include "tuning/frequency.h"
#include "tuning/ranges.h"
#include "worked_examples.h"

namespace frg {
namespace {

// Types the keys and records what the field shows after each one: the drawn text, "" for a
// blanked field, or "=" when nothing changed. Keys left over once typing has ended are
// recorded as "ended", so `shown` always holds one entry per key.
struct Typed {
    std::vector<std::string> shown;
    // The slots as the last key left them, before any converter translation.
    FrequencyDigits digits;
    bool ended = false;
};

// Each call starts a new entry from blank digits, so runs share nothing and a caller can compare
// two key sequences that differ by one key.
Typed typeKeys(FrequencyRange range, const std::string& keys) {
    EntryTyping typing(rangeConfig(range), FrequencyDigits{});
    Typed result;
    for (char k : keys) {
        if (result.ended) {
            result.shown.emplace_back("ended");
            continue;
        }
        const EntryTyping::Outcome outcome = typing.type(k);
        // An empty optional means nothing was redrawn, while an empty string means the field was
        // blanked; "=" keeps the two apart in the record.
        result.shown.push_back(outcome.field.value_or("="));
        result.ended = outcome.ended;
    }
    result.digits = typing.digits();
    return result;
}

// Joins the slots from `from` to the last one. An untouched slot holds a NUL, which stays in the
// string as a character and counts in comparisons.
std::string slots(const FrequencyDigits& d, int from) {
    std::string s;
    for (int k = from; k < FrequencyDigits::kSlots; ++k)
        s += d[k];
    return s;
}

TEST(EntryField, TextAfterEachDigitOfTheThreeFullEntries) {
    struct Case {
        FrequencyRange range;
        std::string keys;
        std::vector<std::string> shown;
    };
    // The first point stands in its column from the first digit on, while the second appears with
    // the digit before it. The last digit of each row ends the entry without a carriage return,
    // after six keys in ranges 1 and 2 and eight in range 3.
    const Case cases[] = {
        {FrequencyRange::One, "145525", {"1  .", "14 .", "145.", "145.5", "145.52", "145.525."}},
        {FrequencyRange::Two, "142345", {"1 .", "14.", "14.2", "14.23", "14.234.", "14.234.5"}},
        {FrequencyRange::Three,
         "12965250",
         {"1   .", "12  .", "129 .", "1296.", "1296.5", "1296.52", "1296.525.", "1296.525.0"}},
    };
    for (const Case& c : cases) {
        const Typed typed = typeKeys(c.range, c.keys);
        EXPECT_EQ(typed.shown, c.shown) << c.keys;
        EXPECT_TRUE(typed.ended) << c.keys;
    }
}

TEST(EntryField, FirstDigitLimitsOfEachRange) {
    struct Case {
        FrequencyRange range;
        std::string accepted;
        std::string refused;
    };
    for (const Case& c :
         {Case{FrequencyRange::One, "0123456789", ""}, Case{FrequencyRange::Two, "0123456", "789"},
          Case{FrequencyRange::Three, "01", "23456789"}}) {
        // Every digit gets an entry of its own, because the limit holds only at the first
        // position.
        for (char d : c.accepted) {
            EXPECT_NE(typeKeys(c.range, std::string(1, d)).shown[0], "=") << d;
        }
        for (char d : c.refused) {
            EXPECT_EQ(typeKeys(c.range, std::string(1, d)).shown[0], "=") << d;
            // Any digit is taken after the first.
            EXPECT_NE(typeKeys(c.range, std::string("0") + d).shown[1], "=") << d;
        }
    }
}

TEST(EntryField, RefusedCharactersChangeNothingAtAnyPosition) {
    // Slash and colon are the characters just outside '0' to '9'. Backspace and carriage return
    // are absent because they do act on the entry. The NUL is appended separately, with an
    // explicit count of one.
    const std::string refused = std::string("\x1b /:aZ\x7f\x01\xff", 9) + std::string(1, '\0');
    for (FrequencyRange range : {FrequencyRange::One, FrequencyRange::Two, FrequencyRange::Three}) {
        // At most five digits go first: a sixth would end the entry in ranges 1 and 2, and the
        // refused key would then be recorded as "ended" instead of "=". The prefix starts with 1,
        // which all three ranges take as a first digit.
        for (std::size_t typedFirst = 0; typedFirst < 6; ++typedFirst) {
            const std::string prefix = std::string("100000").substr(0, typedFirst);
            const Typed before = typeKeys(range, prefix);
            for (char r : refused) {
                const Typed after = typeKeys(range, prefix + r);
                EXPECT_EQ(after.shown.back(), "=") << int(r);
                EXPECT_EQ(after.digits.slots, before.digits.slots) << int(r);
            }
        }
    }
}

TEST(EntryField, CarriageReturnFillsTheRestWithZeros) {
    struct Case {
        FrequencyRange range;
        std::string keys;
        std::string slotsFromFirst;
    };
    for (const Case& c :
         {Case{FrequencyRange::One, "432\r", "43200000"},
          Case{FrequencyRange::One, "\r", "00000000"}, Case{FrequencyRange::Two, "\r", "0000000"},
          Case{FrequencyRange::Three, "\r", "000000000"},
          Case{FrequencyRange::Three, "075\r", "075000000"},
          Case{FrequencyRange::One, "145525", "14552500"},
          Case{FrequencyRange::Two, "142345", "1423450"}}) {
        const Typed typed = typeKeys(c.range, c.keys);
        ASSERT_TRUE(typed.ended) << c.keys;
        // The first position differs by range: slot 1 in range 1, slot 2 in range 2 and slot 0 in
        // range 3, which gives eight, seven and nine digits here. A full entry is filled up too:
        // 145525 ends as 14552500.
        EXPECT_EQ(slots(typed.digits, rangeConfig(c.range).entry.firstPosition), c.slotsFromFirst)
            << c.keys;
    }
    // A carriage return is not drawn.
    EXPECT_EQ(typeKeys(FrequencyRange::One, "\r").shown, std::vector<std::string>{"="});
}

TEST(EntryField, Backspace) {
    struct Case {
        FrequencyRange range;
        std::string keys;
        std::vector<std::string> shown;
    };
    // In the first row the third backspace removes the last digit but leaves the point, the fourth
    // blanks the whole field, and the next digit brings it back. In range 2 a backspace on an
    // empty entry instead puts a blank in front and moves the digits one column right.
    const Case cases[] = {
        {FrequencyRange::One,
         "145\b\b\b\b1",
         {"1  .", "14 .", "145.", "14 .", "1  .", "   .", "", "1  ."}},
        {FrequencyRange::Three, "\b1", {"", "1   ."}},
        {FrequencyRange::Two, "\b14", {"   .", " 1 .", " 14."}},
        // Range 2 keeps the leading blank for the whole entry, also after more backspaces.
        {FrequencyRange::Two, "\b1\b\b2", {"   .", " 1 .", "   .", "   .", " 2 ."}},
        {FrequencyRange::Three,
         "1296525\b\b",
         {"1   .", "12  .", "129 .", "1296.", "1296.5", "1296.52", "1296.525.", "1296.52 .",
          "1296.5 "}},
        // At the first position again, the first-digit limit applies again.
        {FrequencyRange::Three, "1\b5", {"1   .", "    .", "="}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typeKeys(c.range, c.keys).shown, c.shown) << c.keys;
    }
    // Range 2's backspace before any digit leaves a blank in slot 1 alone.
    const Typed typed = typeKeys(FrequencyRange::Two, "\b142345");
    // Slot 0 was never written and holds NUL, slot 1 holds the blank, and the digits start at slot
    // 2 as they do without the backspace. The length 9 is needed because the literal would
    // otherwise end at its leading NUL.
    EXPECT_EQ(slots(typed.digits, 0), std::string("\0 1423450", 9));
}

// Position 7 draws the finished entry down to the 100 Hz digit, also where typing ended before
// reaching it. The last slot is not drawn: range 3 fills nine slots but shows eight digits.
TEST(EntryField, BoxTextIsPositionSeven) {
    FrequencyDigits d = typeKeys(FrequencyRange::Three, "0912\r").digits;
    EXPECT_EQ(entryFieldText(rangeConfig(FrequencyRange::Three), d, 7), "0912.000.0");
    d = typeKeys(FrequencyRange::Two, "\b142345").digits;
    EXPECT_EQ(entryFieldText(rangeConfig(FrequencyRange::Two), d, 7), " 14.234.5");
    d = typeKeys(FrequencyRange::Two, "\r").digits;
    EXPECT_EQ(entryFieldText(rangeConfig(FrequencyRange::Two), d, 7), "00.000.0");
}

TEST(Translation, ConvertersAndRangeThreeLimits) {
    struct Case {
        FrequencyRange range;
        std::string keys;
        std::string box;
        std::string sent;  // slots 1..8, or "low" / "high" when refused
    };
    // The worked examples, then each range's edges.
    std::vector<Case> cases;
    for (const testing::WorkedExample& e : testing::workedExamples()) {
        std::string sent;
        // Byte 0 is left out. Each later byte carries two decimal digits, high half first, so 0x14
        // adds "14".
        for (std::size_t i = 1; i < e.sent.size(); ++i) {
            sent += static_cast<char>('0' + (e.sent[i] >> 4));
            sent += static_cast<char>('0' + (e.sent[i] & 0x0F));
        }
        // The example names its range by a digit character, so this cast relies on the enumerators
        // having the values 1, 2 and 3.
        cases.push_back({static_cast<FrequencyRange>(e.range - '0'), e.keys, e.box, sent});
    }
    cases.insert(cases.end(), {
                                  {FrequencyRange::One, "\r", "000.000.0", "00000000"},
                                  {FrequencyRange::Two, "6\r", "60.000.0", "12000000"},
                                  {FrequencyRange::Two, "399999", "39.999.9", "09999990"},
                                  {FrequencyRange::Two, "4\r", "40.000.0", "10000000"},
                                  {FrequencyRange::Two, "\r", "00.000.0", "06000000"},
                                  {FrequencyRange::Three, "1\r", "1000.000.0", "60000000"},
                                  {FrequencyRange::Three, "11\r", "1100.000.0", "70000000"},
                                  {FrequencyRange::Three, "075\r", "0750.000.0", "low"},
                                  {FrequencyRange::Three, "07999999", "0799.999.9", "low"},
                                  {FrequencyRange::Three, "\r", "0000.000.0", "low"},
                                  {FrequencyRange::Three, "14\r", "1400.000.0", "high"},
                                  {FrequencyRange::Three, "145\r", "1450.000.0", "high"},
                                  {FrequencyRange::Three, "19999999", "1999.999.9", "high"},
                              });
    for (const Case& c : cases) {
        const RangeConfig& range = rangeConfig(c.range);
        // Not const, because the translation below rewrites these digits in place. The box text
        // and both limit checks need them as typed and so must come first.
        FrequencyDigits digits = typeKeys(c.range, c.keys).digits;
        EXPECT_EQ(entryFieldText(range, digits, 7), c.box) << c.keys;
        // A wrong verdict fails either way: a row refused by mistake has digits in `sent`, and one
        // let through by mistake compares its digits with "low" or "high" at the end.
        if (isBelowRangeLimit(range, digits)) {
            EXPECT_EQ(c.sent, "low") << c.keys;
            continue;
        }
        if (isAboveRangeLimit(range, digits)) {
            EXPECT_EQ(c.sent, "high") << c.keys;
            continue;
        }
        // Typing 6 and a carriage return in range 2 means 60 MHz; adding 60 gives 120 MHz, so
        // slots 1 to 8 read 12000000.
        translateForConverter(range, digits);
        EXPECT_EQ(digits.tuningDigits(), c.sent) << c.keys;
    }
}

}  // namespace
}  // namespace frg
