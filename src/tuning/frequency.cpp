#include "tuning/frequency.h"

#include "tuning/ranges.h"

namespace frg {

std::string FrequencyDigits::tuningDigits() const {
    return std::string(slots.begin() + 1, slots.end());
}

std::string entryFieldText(FrequencyRange range, const FrequencyDigits& digits, int position) {
    std::string text;
    for (int slot = rangeConfig(range).entry.firstShownSlot; slot <= position; ++slot) {
        if (digits[slot] != '\0') {
            text += digits[slot];
        }
        if (slot == 3 || slot == 6) {
            text += '.';
        }
    }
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

bool isBelowRangeLimit(FrequencyRange range, const FrequencyDigits& digits) {
    const std::string_view lowest = rangeConfig(range).limits.lowest;
    return !lowest.empty() && enteredHundreds(digits) < lowest;
}

bool isAboveRangeLimit(FrequencyRange range, const FrequencyDigits& digits) {
    const std::string_view tooHigh = rangeConfig(range).limits.tooHigh;
    return !tooHigh.empty() && enteredHundreds(digits) >= tooHigh;
}

void translateForConverter(FrequencyRange range, FrequencyDigits& digits) {
    rangeConfig(range).translate(digits);
}

}  // namespace frg
