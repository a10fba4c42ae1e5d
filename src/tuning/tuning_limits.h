#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tuning/frequency.h"

namespace frg {

// What a range takes when the frequency comes from another program (a client of `serve`, a
// channel list of `scan`) rather than typed: the signal's frequency in whole Hz, before the
// converter's translation. Range 1 is the receiver's own 60 to 905 MHz; range 2 (FC-965DX)
// 0 to 69.9999 MHz; range 3 (FC-1300) 800 to 1304.9999 MHz, the receiver's own top plus the
// converter's 400. Every range tunes in 100 Hz steps, range 1 included, although its typed
// entry stops at 1 kHz. `send` keeps the typed entry's rules (typeFrequency).
struct TuningLimits {
    std::int64_t lowestHz;
    std::int64_t highestHz;  // taken
    std::int64_t stepHz;
};

const TuningLimits& tuningLimits(FrequencyRange range);

// A checked frequency: the Hz, or why the range does not take it.
struct CheckedFrequency {
    std::optional<std::int64_t> hz;
    // e.g. "not a frequency in MHz", "below range 3 (800 to 1304.9999 MHz)",
    // "range 1 tunes in steps of 100 Hz"
    std::string error;
};

// A text in MHz read exactly: only decimal digits and at most one point, to the Hz, below
// 100000 MHz.
struct MegahertzValue {
    enum class Kind { Hertz, NotANumber, FinerThanHertz, TooLarge };
    Kind kind;
    std::int64_t hz;  // Kind::Hertz
};
MegahertzValue megahertzValue(std::string_view mhz);

// Only decimal digits and at most one point make a frequency in MHz; a digit finer than the
// range's step is an error, never rounded. Nothing goes through floating point.
CheckedFrequency checkFrequency(FrequencyRange range, std::string_view mhz);

// The limits and the step for a frequency in Hz: "" when the range takes it, else the error.
std::string limitsError(FrequencyRange range, std::int64_t hz);

// The nearest step of the range (halves round up); the limits are not looked at.
std::int64_t nearestStep(FrequencyRange range, std::int64_t hz);

// The eight digits d1..d8 of the tuning command for a frequency the range takes (limitsError
// empty), with the range's converter translation applied as the frequency entry applies it.
std::string receiverDigits(FrequencyRange range, std::int64_t hz);

// Hz as MHz: no leading zeros, no trailing zeros after the point, no point for whole MHz
// ("145.525", "0.0125", "60").
std::string megahertzText(std::int64_t hz);

// What a range takes, e.g. "800 to 1304.9999 MHz".
std::string limitsText(FrequencyRange range);

}  // namespace frg
