#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tuning/frequency.h"

namespace frg {

// A frequency written in MHz ("145.525", "14.2345", "1296.52", "800"), typed into a range's
// entry digit by digit as an operator would type it.
struct TypedFrequency {
    // The entry's digits once typing has ended, as entered (not yet translated for the
    // converter); nothing when the range cannot take the frequency.
    std::optional<FrequencyDigits> digits;
    // Why not, e.g. "below range 3 (800 to 1399.9999 MHz)".
    std::string error;
};

// Only decimal digits and at most one point make a frequency. The range takes it when it needs
// no digit above the range's first typed place or beyond its last (a finer frequency is
// refused, never rounded), the first digit is within the range's highest first digit and the
// range's limits hold. Digits stay digits: nothing goes through a number.
TypedFrequency typeFrequency(FrequencyRange range, std::string_view mhz);

// What a range takes, e.g. "0 to 69.9999 MHz" or "800 to 1399.9999 MHz".
std::string rangeSpanText(FrequencyRange range);

}  // namespace frg
