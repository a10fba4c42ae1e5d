#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace frg {

using Milliseconds = std::chrono::milliseconds;

// A moment of local wall-clock time, to the millisecond.
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

LocalTime localTimeOf(const std::tm& tm, int millisecond);

// Both strings are taken from the instant rounded to the nearest second (half a second rounds
// up), so that they always agree: the last half second of a day reads as the next day at
// 00:00:00.
// "mm-dd-yyyy".
std::string dateString(const LocalTime& t);
// "hh:mm:ss", 24-hour.
std::string timeString(const LocalTime& t);
// How long until timeString(t) next changes: it changes at every half second of the clock.
Milliseconds untilTimeStringChanges(const LocalTime& t);

// Time as the program sees it. Injected, so that waits and the clock line run on a manual
// clock in tests.
class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    // Monotonic time, for time-outs.
    virtual TimePoint now() const = 0;
    virtual LocalTime localTime() const = 0;
    // Sleeps for the whole duration; signal handlers run meanwhile.
    virtual void sleepFor(Milliseconds duration) = 0;
};

class SystemClock final : public Clock {
  public:
    TimePoint now() const override;
    LocalTime localTime() const override;
    void sleepFor(Milliseconds duration) override;
};

}  // namespace frg
