#pragma once

#include <string_view>

#include "tuning/frequency.h"

namespace frg {

// What the control screen of one range shows besides what all ranges share.
struct ControlScreenConfig {
    const char* converterReminder;  // nullptr: no converter, no reminder
    const char* subtitle;           // nullptr: none
    int subtitleColumn;
    int clockRow;
};

// What the entry of one range types.
struct FrequencyEntryConfig {
    int firstPosition;       // the slot of the first digit typed
    int endPosition;         // typing ends when the position reaches it
    char highestFirstDigit;  // the highest digit accepted at the first position
    int firstShownSlot;      // where the field text begins
};

// Limits on the entered frequency, read from slots 0 and 1 as a two-character text: below
// `lowest` is too low, `tooHigh` or more too high; an empty text sets no limit.
struct EntryLimits {
    std::string_view lowest;
    std::string_view tooHigh;
};

// Everything that differs between the three ranges.
struct RangeConfig {
    ControlScreenConfig screen;
    FrequencyEntryConfig entry;
    EntryLimits limits;
    // Rewrites the entered digits into the receiver's own frequency behind the converter.
    void (*translate)(FrequencyDigits& digits);
};

const RangeConfig& rangeConfig(FrequencyRange range);

}  // namespace frg
