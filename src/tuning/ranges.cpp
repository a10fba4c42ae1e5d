#include "tuning/ranges.h"

namespace frg {
namespace {

void sendAsEntered(FrequencyDigits&) {}

// FC-965DX: 60 MHz added, on slot 2 with a carry into slot 1.
void addSixtyMegahertz(FrequencyDigits& digits) {
    const int t = digits[2] - '0' + 6;
    digits[2] = static_cast<char>('0' + t % 10);
    digits[1] = t > 9 ? '1' : '0';
}

// FC-1300: entered hundreds of MHz -> the receiver's. From 1400 MHz up slot 1 stays, so the
// thousands digit is simply not sent.
void takeOffFourHundredMegahertz(FrequencyDigits& digits) {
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
}

}  // namespace

const RangeConfig& rangeConfig(FrequencyRange range) {
    static constexpr RangeConfig kRanges[] = {
        {{nullptr, nullptr, 0, 4}, {1, 7, '9', 1}, {"", ""}, sendAsEntered},
        {{"TURN ON FC-965DX CONVERTER", "( 20 Khz. to 60 Mhz. )", 26, 5},
         {2, 8, '6', 1},
         {"", ""},
         addSixtyMegahertz},
        {{"TURN ON FC-1300 CONVERTER", "( 800 Mhz. to 1300 Mhz. )", 25, 5},
         {0, 8, '1', 0},
         {"08", "14"},
         takeOffFourHundredMegahertz},
    };
    return kRanges[static_cast<int>(range) - 1];
}

}  // namespace frg
