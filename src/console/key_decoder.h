#pragma once

#include <deque>
#include <string>

#include "console/keys.h"

namespace frg {

// Turns what the terminal sends into the program's keys (keys.h), without reading the terminal
// itself: the terminal console feeds it the bytes curses did not decode and the keys it did,
// tells it where one read of the terminal ends and the next begins, and when input has run dry,
// that is when the escape delay has passed with nothing more to read.
//
// Escape starts a sequence that the next input decides:
// - input running dry: a lone Escape;
// - '[' or 'O' in the same read: a control sequence curses does not know. Its parameter and
//   intermediate bytes (0x20..0x3F) run to a final byte (0x40..0x7E), in this read or later
//   ones; the whole sequence is one extended key that no screen takes. Any other byte ends it
//   early and is a key of its own;
// - a printable character in the same read, while the program was waiting for keys: Alt and
//   that character (keyForAlt). A terminal sends Alt and a key at once; Escape and a key typed
//   while nothing read pile up in the terminal and come in one read as well, so only a read
//   made while waiting can tell them apart;
// - anything else (another read, a control byte, another Escape, a decoded key): Escape, then
//   that input as it would be on its own.
//
// Nothing is ever dropped: every byte becomes a key or part of one.
class KeyDecoder {
  public:
    // The input that follows came in a new read of the terminal, made while the program was
    // waiting for keys or not (when they had piled up while nothing read).
    void beginRead(bool waitingForKeys);
    // A byte from the terminal that curses passed through undecoded.
    void feedByte(unsigned char byte);
    // A key curses decoded from a sequence it knows.
    void feedNamed(NamedKey named);
    // Nothing more arrived within the escape delay: a sequence in progress ends here.
    void inputRanDry();

    // Whether an Escape or a sequence waits for the input that decides it.
    bool pending() const { return state_ != State::Ground; }
    bool empty() const { return keys_.empty(); }
    std::size_t size() const { return keys_.size(); }
    // The oldest decoded key; the decoder must not be empty.
    std::string take();
    // The key take would give, left in place; the decoder must not be empty.
    const std::string& next() const { return keys_.front(); }
    void clear() { keys_.clear(); }

  private:
    enum class State { Ground, Escape, Sequence };
    void emit(std::string key) { keys_.push_back(std::move(key)); }
    // Ends an Escape or a sequence that the next input does not continue.
    void endPending();

    State state_ = State::Ground;
    unsigned read_ = 0;
    bool readWhileWaiting_ = false;
    unsigned escapeRead_ = 0;  // the read the pending Escape came in
    std::deque<std::string> keys_;
};

}  // namespace frg
