#pragma once

#include <array>
#include <string>

namespace frg {

enum class FrequencyRange { One = 1, Two = 2, Three = 3 };
// A range's row of the range table (tuning/ranges.h), looked up once by whoever starts an entry
// and handed on.
struct RangeConfig;

// Nine one-character slots; slot k carries the decimal digit of weight 10^(9-k) Hz, slot 0 the
// thousands of MHz and slot 8 the tens of Hz. A slot is empty ('\0') or holds a digit, a blank
// (' ', left by a backspace) or the filler '0'.
struct FrequencyDigits {
    static constexpr int kSlots = 9;
    std::array<char, kSlots> slots{};

    char& operator[](int slot) { return slots.at(static_cast<std::size_t>(slot)); }
    char operator[](int slot) const { return slots.at(static_cast<std::size_t>(slot)); }
    // Slots 1..8, the digits a tuning command carries.
    std::string tuningDigits() const;
};

// The entry field's text for a position: the slots from the range's first shown slot through
// the position, a point after slots 3 and 6, and while the position is below 3 a blank for each
// slot after it up to slot 3, then the point. Empty slots add nothing.
std::string entryFieldText(const RangeConfig& range, const FrequencyDigits& digits, int position);

// The range's limits on the entered frequency (slots 0 and 1): range 3 refuses below 800 MHz
// and from 1400 MHz up; ranges 1 and 2 refuse nothing.
bool isBelowRangeLimit(const RangeConfig& range, const FrequencyDigits& digits);
bool isAboveRangeLimit(const RangeConfig& range, const FrequencyDigits& digits);

// Rewrites the entered digits into the receiver's own frequency: range 2 adds 60 MHz (slots 1
// and 2), range 3 takes 400 MHz off from 800 to 1399.9999 MHz (slot 1); range 1 is unchanged.
void translateForConverter(const RangeConfig& range, FrequencyDigits& digits);

}  // namespace frg
