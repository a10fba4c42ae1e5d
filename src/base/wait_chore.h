#pragma once

namespace frg {

// Something that needs looking after while the program waits for something else (for a key,
// in a pause): a descriptor to watch, and what to do when it becomes readable. Whoever waits
// asks for the descriptor afresh before each wait, so a chore whose resource has gone answers
// -1 and is no longer watched.
class WaitChore {
  public:
    virtual ~WaitChore() = default;
    // The descriptor to watch now, or -1 for none.
    virtual int waitDescriptor() const = 0;
    // The descriptor is readable. Must not wait and must not fail.
    virtual void onReadable() noexcept = 0;
};

}  // namespace frg
