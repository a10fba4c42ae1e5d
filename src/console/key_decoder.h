#pragma once

#include <deque>
#include <string>

#include "console/keys.h"

namespace frg {

// Turns what the terminal sends into the program's keys (keys.h), without reading the terminal
// itself: the terminal console feeds it the bytes curses did not decode and the keys it did,
// and tells it when input has run dry, that is when the escape delay has passed with nothing
// more to read.
//
// Escape starts a sequence that the next input decides:
// - input running dry: a lone Escape;
// - '[' or 'O': a control sequence curses does not know. Its parameter and intermediate bytes
//   (0x20..0x3F) run to a final byte (0x40..0x7E); the whole sequence is one extended key that
//   no screen takes. Any other byte ends it early and is a key of its own;
// - a printable character: Alt and that character (keyForAlt);
// - anything else (a control byte, another Escape, a decoded key): Escape, then that input as
//   it would be on its own.
class KeyDecoder {
  public:
    // A byte from the terminal that curses passed through undecoded.
    void feedByte(unsigned char byte);
    // A key curses decoded from a sequence it knows.
    void feedNamed(NamedKey named);
    // Nothing more arrived within the escape delay: a sequence in progress ends here.
    void inputRanDry();

    bool empty() const { return keys_.empty(); }
    std::size_t size() const { return keys_.size(); }
    // The oldest decoded key; the decoder must not be empty.
    std::string take();
    void clear() { keys_.clear(); }

  private:
    enum class State { Ground, Escape, Sequence };
    void emit(std::string key) { keys_.push_back(std::move(key)); }
    // Ends an Escape or a sequence that the next input does not continue.
    void endPending();

    State state_ = State::Ground;
    std::deque<std::string> keys_;
};

}  // namespace frg
