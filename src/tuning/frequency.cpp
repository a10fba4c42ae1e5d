#include "tuning/frequency.h"

namespace frg {

std::string FrequencyDigits::tuningDigits() const {
    return std::string(slots.begin() + 1, slots.end());
}

const FrequencyEntryConfig& frequencyEntryConfig(FrequencyRange range) {
    static constexpr FrequencyEntryConfig kRange1{1, 7, '9', 1};
    static constexpr FrequencyEntryConfig kRange2{2, 8, '6', 1};
    static constexpr FrequencyEntryConfig kRange3{0, 8, '1', 0};
    return forRange(range, kRange1, kRange2, kRange3);
}

std::string entryFieldText(FrequencyRange range, const FrequencyDigits& digits, int position) {
    std::string text;
    for (int slot = frequencyEntryConfig(range).firstShownSlot; slot <= position; ++slot) {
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

bool isBelowRangeLimit(FrequencyRange range, const FrequencyDigits& digits) {
    return range == FrequencyRange::Three && digits[0] == '0' && digits[1] < '8';
}

bool isAboveRangeLimit(FrequencyRange range, const FrequencyDigits& digits) {
    return range == FrequencyRange::Three && digits[0] == '1' && digits[1] >= '4';
}

void translateForConverter(FrequencyRange range, FrequencyDigits& digits) {
    switch (range) {
        case FrequencyRange::One:
            return;
        case FrequencyRange::Two: {
            const int t = digits[2] - '0' + 6;
            digits[2] = static_cast<char>('0' + t % 10);
            digits[1] = t > 9 ? '1' : '0';
            return;
        }
        case FrequencyRange::Three: {
            // Entered hundreds of MHz -> the receiver's, behind the FC-1300.
            struct Row {
                char thousands, hundreds, becomes;
            };
            static constexpr Row kTable[] = {{'1', '3', '9'}, {'1', '2', '8'}, {'1', '1', '7'},
                                             {'1', '0', '6'}, {'0', '9', '5'}, {'0', '8', '4'}};
            for (const Row& row : kTable) {
                if (digits[0] == row.thousands && digits[1] == row.hundreds) {
                    digits[1] = row.becomes;
                    return;
                }
            }
            return;
        }
    }
}

}  // namespace frg
