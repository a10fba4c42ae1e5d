#pragma once

#include "base/clock.h"

namespace frg {

// A clock that moves only when told to or when slept on. Its wall clock is UTC, so tests do
// not depend on the machine's time zone.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(LocalTime start = {2026, 12, 20, 12, 0, 0, 0});
    TimePoint now() const override { return TimePoint{} + elapsed_; }
    LocalTime localTime() const override;
    void sleepFor(Milliseconds duration) override { advance(duration); }
    void advance(Milliseconds duration) { elapsed_ += duration; }
    void setLocalTime(const LocalTime& t);

  private:
    long long wallAtZeroMs_ = 0;  // wall clock, in ms since the epoch, when elapsed_ was 0
    Milliseconds elapsed_{0};
};

}  // namespace frg
