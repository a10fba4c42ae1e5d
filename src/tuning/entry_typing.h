#pragma once

#include <optional>
#include <string>

#include "tuning/frequency.h"

namespace frg {

// The typing rules of the entry field, without a screen.
class EntryTyping {
  public:
    static constexpr char kBackspace = 8;
    static constexpr char kCarriageReturn = 13;

    struct Outcome {
        // What the entry field must show after the key. nullopt: the key was refused or ended
        // typing, and the field stays as it is; "": blank the field and draw no text; any
        // other text: blank the field, then draw the text.
        std::optional<std::string> field;
        bool ended = false;  // typing is over and the digits are complete
    };

    // Starts at the range's first position over `digits`, which an entry opened again keeps.
    // `range` is a row of the range table, which outlives the typing.
    EntryTyping(const RangeConfig& range, FrequencyDigits digits);

    // Judges one character: a digit goes into the slot at the position (at the first position
    // only up to the range's highest first digit), kBackspace steps back, kCarriageReturn
    // ends typing; everything else is refused and changes nothing. When typing ends, every
    // slot after the last one typed is filled with '0'.
    Outcome type(char character);

    const FrequencyDigits& digits() const { return digits_; }

  private:
    Outcome show(int position) const;
    Outcome backspace();
    Outcome end();

    const RangeConfig& range_;
    FrequencyDigits digits_;
    int position_;
};

}  // namespace frg
