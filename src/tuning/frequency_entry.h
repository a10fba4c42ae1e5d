#pragma once

#include "tuning/frequency.h"

namespace frg {

class Console;
class ReceiverLink;

// The typing rules of the entry field, without a screen.
class EntryTyping {
  public:
    // What the field must show after a key.
    enum class Show {
        Nothing,  // the key was refused, or ended typing: the field stays as it is
        Text,     // blank the field, then draw entryFieldText(range, digits, drawPosition)
        Blank,    // blank the field and draw no text
    };
    struct Outcome {
        Show show = Show::Nothing;
        int drawPosition = 0;
        bool ended = false;  // typing is over and the digits are complete
    };

    // Starts at the range's first position over `digits`, which an entry opened again keeps.
    EntryTyping(FrequencyRange range, FrequencyDigits digits);

    // Judges one character: a digit goes into the slot at the position (at the first position
    // only up to the range's highest first digit), backspace (8) steps back, carriage
    // return (13) ends typing; everything else is refused and changes nothing. When typing
    // ends, every slot after the last one typed is filled with '0'.
    Outcome type(char character);

    const FrequencyDigits& digits() const { return digits_; }
    int position() const { return position_; }

  private:
    Outcome backspace();
    Outcome end();

    FrequencyRange range_;
    FrequencyDigits digits_;
    int position_;
};

// The whole frequency entry on the control screen: opens the field at row 7, column 32, takes
// keys until typing ends, then finishes the entry; in range 3 it opens again for as long as
// the frequency is refused. Returns after the tuning command has been sent, with colour pair
// 1 on 15 in force.
void enterFrequency(Console& console, ReceiverLink& link, FrequencyRange range);

// Shows the entered frequency in the box at row 9 and sinks the entry field into the screen.
// In range 3 a frequency below 800 MHz shows " TOO LOW   ", and one of 1400 MHz or more
// " TOO HIGH  ", for 2 s; then the box goes and the answer is true: the entry must be made
// again, and nothing was sent. Otherwise the digits are translated for the converter, the
// tuning command is sent and the answer is false.
bool finishFrequencyEntry(Console& console, ReceiverLink& link, FrequencyRange range,
                          FrequencyDigits& digits);

}  // namespace frg
