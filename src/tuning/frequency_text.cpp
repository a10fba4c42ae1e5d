#include "tuning/frequency_text.h"

#include "tuning/entry_typing.h"
#include "tuning/ranges.h"

namespace frg {
namespace {

constexpr int kUnitSlot = 3;  // the slot of whole MHz

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view text) {
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// A frequency in MHz spread over slots 0..8, '0' where it has no digit.
struct Slots {
    bool valid = false;     // digits and at most one point
    bool tooLarge = false;  // it needs a slot above slot 0
    bool tooFine = false;   // it needs a slot below slot 8
    std::string digits = std::string(FrequencyDigits::kSlots, '0');
};

Slots slotsOf(std::string_view mhz) {
    Slots slots;
    const std::size_t point = mhz.find('.');
    std::string_view whole = mhz.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : mhz.substr(point + 1);
    if (whole.size() + fraction.size() == 0 || !allDigits(whole) || !allDigits(fraction)) {
        return slots;
    }
    slots.valid = true;
    while (!whole.empty() && whole.front() == '0') {
        whole.remove_prefix(1);
    }
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.remove_suffix(1);
    }
    constexpr std::size_t kWholeSlots = kUnitSlot + 1;
    slots.tooLarge = whole.size() > kWholeSlots;
    slots.tooFine = fraction.size() > FrequencyDigits::kSlots - kWholeSlots;
    if (!slots.tooLarge && !slots.tooFine) {
        slots.digits.replace(kWholeSlots - whole.size(), whole.size(), whole);
        slots.digits.replace(kWholeSlots, fraction.size(), fraction);
    }
    return slots;
}

// "1 kHz" or "100 Hz": the weight of a slot.
std::string weightText(int slot) {
    // A one and 9 - slot zeros, built in place (see `span` below for why not "1" + zeros).
    std::string hertz(static_cast<std::size_t>(10 - slot), '0');
    hertz.front() = '1';
    if (hertz.size() >= 4) {
        return hertz.substr(0, hertz.size() - 3) + " kHz";
    }
    return hertz + " Hz";
}

// Slots as MHz: no leading zeros, no trailing zeros after the point, no point for a whole one.
std::string megahertzText(const std::string& slots) {
    std::string whole = slots.substr(0, kUnitSlot + 1);
    std::string fraction = slots.substr(kUnitSlot + 1);
    while (whole.size() > 1 && whole.front() == '0') {
        whole.erase(0, 1);
    }
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return fraction.empty() ? whole : whole + "." + fraction;
}

std::string rangeName(FrequencyRange range) {
    return "range " + std::to_string(static_cast<int>(range));
}

}  // namespace

std::string rangeSpanText(FrequencyRange range) {
    const RangeConfig& config = rangeConfig(range);
    const FrequencyEntryConfig& entry = config.entry;
    std::string lowest(FrequencyDigits::kSlots, '0');
    std::string highest(FrequencyDigits::kSlots, '0');
    for (int slot = entry.firstPosition; slot < entry.endPosition; ++slot) {
        highest[static_cast<std::size_t>(slot)] = '9';
    }
    highest[static_cast<std::size_t>(entry.firstPosition)] = entry.highestFirstDigit;
    if (!config.limits.lowest.empty()) {
        lowest.replace(0, 2, config.limits.lowest);
    }
    if (!config.limits.tooHigh.empty()) {
        // The last frequency before the limit: the limit's two digits less one, then nines.
        std::string below(config.limits.tooHigh);
        for (std::size_t i = below.size(); i-- > 0;) {
            if (below[i] != '0') {
                --below[i];
                break;
            }
            below[i] = '9';
        }
        highest.replace(0, 2, below);
    }
    return megahertzText(lowest) + " to " + megahertzText(highest) + " MHz";
}

TypedFrequency typeFrequency(FrequencyRange range, std::string_view mhz) {
    const RangeConfig& config = rangeConfig(range);
    const FrequencyEntryConfig& entry = config.entry;
    const std::string spanText = rangeSpanText(range);
    const std::string aboveRange = "above " + rangeName(range) + " (" + spanText + ")";
    const std::string finer =
        rangeName(range) + " tunes in steps of " + weightText(entry.endPosition - 1);
    const Slots slots = slotsOf(mhz);
    if (!slots.valid) {
        return {std::nullopt, "not a frequency in MHz"};
    }
    const auto anyDigitIn = [&](int from, int to) {
        for (int slot = from; slot < to; ++slot) {
            if (slots.digits[static_cast<std::size_t>(slot)] != '0') {
                return true;
            }
        }
        return false;
    };
    if (slots.tooLarge || anyDigitIn(0, entry.firstPosition)) {
        return {std::nullopt, aboveRange};
    }
    if (slots.tooFine || anyDigitIn(entry.endPosition, FrequencyDigits::kSlots)) {
        return {std::nullopt, finer};
    }
    EntryTyping typing(config, FrequencyDigits{});
    for (int slot = entry.firstPosition; slot < entry.endPosition; ++slot) {
        const char digit = slots.digits[static_cast<std::size_t>(slot)];
        const EntryTyping::Outcome outcome = typing.type(digit);
        if (!outcome.field && !outcome.ended) {
            // Only the first digit is ever refused: above the range's highest first digit.
            return {std::nullopt, aboveRange};
        }
    }
    const FrequencyDigits& digits = typing.digits();
    // Appended: GCC 12 sees a false overlap (-Wrestrict) at -O3 in " " + rangeName(range).
    std::string span = " ";
    span += rangeName(range) + " (" + spanText + ")";
    if (isBelowRangeLimit(config, digits)) {
        return {std::nullopt, "below" + span};
    }
    if (isAboveRangeLimit(config, digits)) {
        return {std::nullopt, "above" + span};
    }
    return {digits, ""};
}

}  // namespace frg
