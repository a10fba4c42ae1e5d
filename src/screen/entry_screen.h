#pragma once

#include "tuning/frequency.h"
#include "tuning/ranges.h"

namespace frg {

class Console;
class ReceiverLink;

// The whole frequency entry on the control screen: opens the field at row 7, column 32, takes
// keys until typing ends, then finishes the entry; in range 3 it opens again for as long as
// the frequency is refused. Returns after the tuning command has been sent, with colour pair
// 1 on 15 in force.
void enterFrequency(Console& console, ReceiverLink& link, const RangeConfig& range);

enum class EntryResult {
    Sent,     // the tuning command has been sent
    Refused,  // nothing was sent: the entry must be made again
};

// Shows the entered frequency in the box at row 9 and sinks the entry field into the screen.
// In range 3 a frequency below 800 MHz shows " TOO LOW   ", and one of 1400 MHz or more
// " TOO HIGH  ", for 2 s; then the box goes and the entry is Refused. Otherwise the digits are
// translated for the converter and the tuning command is Sent, with colour pair 1 on 15 in
// force.
EntryResult finishFrequencyEntry(Console& console, ReceiverLink& link, const RangeConfig& range,
                                 FrequencyDigits& digits);

}  // namespace frg
