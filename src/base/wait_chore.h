#pragma once

#include <optional>

#include "base/clock.h"

namespace frg {

// Something that needs looking after while the program waits for something else (for a key,
// in a pause): a descriptor to watch and what to do when it becomes readable, and a time of
// its own at which to be looked after. Whoever waits asks for the descriptor and the time
// afresh before each wait, so a chore whose resource has gone answers -1 and no time and is no
// longer looked after.
class WaitChore {
  public:
    virtual ~WaitChore() = default;
    // The descriptor to watch now, or -1 for none.
    virtual int waitDescriptor() const = 0;
    // The descriptor is readable. Must not wait and must not fail.
    virtual void onReadable() noexcept = 0;
    // When onDue is to run next, on the system's monotonic clock (the one Clock::now gives);
    // nothing while the chore has no work of its own.
    virtual std::optional<Clock::TimePoint> dueAt() const { return std::nullopt; }
    // The time given by dueAt has come. Must not wait; may throw the chore's own Failure, which
    // ends the wait that ran it.
    virtual void onDue() {}
};

}  // namespace frg
