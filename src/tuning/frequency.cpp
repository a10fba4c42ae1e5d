/*
 * Turns digit slots into field text, checks them against a range's limits and passes them to the
 * range's translation. The limits are meant for the digits as entered, so they must be checked
 * before translating.
 */
#include "tuning/frequency.h"

#include "tuning/ranges.h"

namespace frg {

std::string FrequencyDigits::tuningDigits() const {
    return std::string(slots.begin() + 1, slots.end());
}

std::string entryFieldText(const RangeConfig& range, const FrequencyDigits& digits, int position) {
    std::string text;
    for (int slot = range.entry.firstShownSlot; slot <= position; ++slot) {
        if (digits[slot] != '\0') {
            text += digits[slot];
        }
        if (slot == 3 || slot == 6) {
            text += '.';
        }
    }
    // In range 1 with only '1' typed, position is 1 and the text is "1", two blanks and the point.
    if (position < 3) {
        text.append(static_cast<std::size_t>(3 - position), ' ');
        text += '.';
    }
    return text;
}

namespace {

std::string enteredHundreds(const FrequencyDigits& digits) {
    return {digits[0], digits[1]};
}

}  // namespace

bool isBelowRangeLimit(const RangeConfig& range, const FrequencyDigits& digits) {
    const std::string_view lowest = range.limits.lowest;
    // Both texts are two characters long, so text order equals number order: "07" is below "08",
    // and 799 MHz is too low.
    return !lowest.empty() && enteredHundreds(digits) < lowest;
}

bool isAboveRangeLimit(const RangeConfig& range, const FrequencyDigits& digits) {
    const std::string_view tooHigh = range.limits.tooHigh;
    return !tooHigh.empty() && enteredHundreds(digits) >= tooHigh;
}

void translateForConverter(const RangeConfig& range, FrequencyDigits& digits) {
    range.translate(digits);
}

}  // namespace frg
