/*
 * Checks frequencies against each range's limits and step in whole hertz, and converts between MHz
 * text, hertz and the digits a tuning command carries. checkFrequency reads text through
 * megahertzValue and lets limitsError judge the result, so text and hertz values get the same
 * messages. receiverDigits spreads hertz over the entry's slots and applies the range's
 * translation, without checking limits itself. Integer arithmetic is used throughout, so no digit
 * is lost to rounding in floating point.
 */
#include "tuning/tuning_limits.h"

#include "tuning/ranges.h"

namespace frg {
namespace {

constexpr std::int64_t kHertzPerMegahertz = 1'000'000;
// The frequency entry's slots: slot 8 carries tens of Hz.
constexpr std::int64_t kLastSlotHz = 10;

std::string rangeName(FrequencyRange range) {
    return "range " + std::to_string(static_cast<int>(range));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

const TuningLimits& tuningLimits(FrequencyRange range) {
    static constexpr TuningLimits kLimits[] = {
        {60'000'000, 905'000'000, 100},
        {0, 69'999'900, 100},
        {800'000'000, 1'304'999'900, 100},
    };
    // Rows follow the enum's values 1 to 3, so a new range needs its row in the matching place.
    return kLimits[static_cast<int>(range) - 1];
}

std::string megahertzText(std::int64_t hz) {
    std::string text = std::to_string(hz / kHertzPerMegahertz);
    std::string fraction = std::to_string(hz % kHertzPerMegahertz);
    // Restores the leading zeros lost in the remainder: 14000100 Hz leaves "100", padded to
    // "000100", and the result is "14.0001". hz must not be negative, or the minus sign would land
    // inside the fraction.
    fraction.insert(0, 6 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return fraction.empty() ? text : text + "." + fraction;
}

std::string limitsText(FrequencyRange range) {
    const TuningLimits& limits = tuningLimits(range);
    return megahertzText(limits.lowestHz) + " to " + megahertzText(limits.highestHz) + " MHz";
}

// An empty text means the range takes the frequency. Limits are tested before the step, so a value
// that fails both is reported as outside the range.
std::string limitsError(FrequencyRange range, std::int64_t hz) {
    const TuningLimits& limits = tuningLimits(range);
    // Built only for an error: a frequency the range takes (every request of serve's
    // clients) costs no text.
    const auto outside = [range](const char* side) {
        // Appended: GCC 12 sees a false overlap (-Wrestrict) at -O3 in " " + rangeName(range).
        std::string text = side;
        text += " ";
        text += rangeName(range) + " (" + limitsText(range) + ")";
        return text;
    };
    if (hz < limits.lowestHz) {
        return outside("below");
    }
    if (hz > limits.highestHz) {
        return outside("above");
    }
    if (hz % limits.stepHz != 0) {
        return rangeName(range) + " tunes in steps of " + std::to_string(limits.stepHz) + " Hz";
    }
    return "";
}

MegahertzValue megahertzValue(std::string_view mhz) {
    const std::size_t point = mhz.find('.');
    std::string_view whole = mhz.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : mhz.substr(point + 1);
    // Refuses an empty text and a lone point, while ".5" and "145." pass. A second point stays in
    // the fraction and fails the digit test.
    bool digitsOnly = whole.size() + fraction.size() > 0;
    for (std::string_view part : {whole, fraction}) {
        for (char c : part) {
            digitsOnly = digitsOnly && isDigit(c);
        }
    }
    if (!digitsOnly) {
        return {MegahertzValue::Kind::NotANumber, 0};
    }
    // Zeros that carry no value go before the lengths are tested, so "000145.5250000" is neither
    // too large nor too fine.
    while (!whole.empty() && whole.front() == '0') {
        whole.remove_prefix(1);
    }
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.remove_suffix(1);
    }
    if (fraction.size() > 6) {
        return {MegahertzValue::Kind::FinerThanHertz, 0};
    }
    // Five digits keep the result below 100,000 MHz, or 10^11 Hz, well within 64 bits.
    if (whole.size() > 5) {
        return {MegahertzValue::Kind::TooLarge, 0};
    }
    std::int64_t hz = 0;
    for (char c : whole) {
        hz = hz * 10 + (c - '0');
    }
    std::int64_t fractionHz = 0;
    // Missing places count as zero, so "525" becomes 525000 Hz.
    for (std::size_t i = 0; i < 6; ++i) {
        fractionHz = fractionHz * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    return {MegahertzValue::Kind::Hertz, hz * kHertzPerMegahertz + fractionHz};
}

CheckedFrequency checkFrequency(FrequencyRange range, std::string_view mhz) {
    const MegahertzValue value = megahertzValue(mhz);
    const TuningLimits& limits = tuningLimits(range);
    // What the range says of a frequency just past its step or its top it says of these too.
    switch (value.kind) {
        case MegahertzValue::Kind::NotANumber:
            return {std::nullopt, "not a frequency in MHz"};
        case MegahertzValue::Kind::FinerThanHertz:
            // Each lowestHz is a multiple of its step, so one hertz more lies within the limits
            // and fails only the step test.
            return {std::nullopt, limitsError(range, limits.lowestHz + 1)};
        case MegahertzValue::Kind::TooLarge:
            return {std::nullopt, limitsError(range, limits.highestHz + 1)};
        case MegahertzValue::Kind::Hertz:
            break;
    }
    std::string error = limitsError(range, value.hz);
    if (!error.empty()) {
        return {std::nullopt, std::move(error)};
    }
    return {value.hz, ""};
}

std::int64_t nearestStep(FrequencyRange range, std::int64_t hz) {
    const std::int64_t step = tuningLimits(range).stepHz;
    // Rounds halves up for hz of zero or more: with a step of 100, 145525049 gives 145525000 and
    // 145525050 gives 145525100. The limits play no part here.
    return (hz + step / 2) / step * step;
}

std::string receiverDigits(FrequencyRange range, std::int64_t hz) {
    FrequencyDigits digits;
    // Hertz below ten are dropped, as no slot carries them. Filling from slot 8 upwards pads short
    // values with '0', which the translation's digit arithmetic needs.
    std::int64_t rest = hz / kLastSlotHz;
    for (int slot = FrequencyDigits::kSlots - 1; slot >= 0; --slot) {
        digits[slot] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    // In range 2, 14234500 Hz fills the slots with "001423450"; adding 60 MHz turns slot 2 into
    // '7', and "07423450" is returned.
    translateForConverter(rangeConfig(range), digits);
    return digits.tuningDigits();
}

}  // namespace frg
