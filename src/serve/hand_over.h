// When serve hands the next command to the link: as late as it can without the line standing
// idle between two commands, so that the command carries the latest request.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

#include "base/clock.h"

namespace frg {

// The lead before the line frees at which the next command is handed over. A command handed
// over while the last byte of the one before is still on the line follows it without a gap;
// every moment earlier is a moment in which a new request waits behind a command that no longer
// carries the latest one. The lead is a margin for the hand-over itself plus the lateness that
// most of the loop's recent wakes for a hand-over had (three in four of them at least that
// late): where the wakes come late as a rule (a loaded machine) the lead grows with them, up to
// one byte time (the most that still leaves no gap); the odd late wake of a quiet machine
// leaves no mark, as a lead raised for it would add to every later request's wait and keep no
// gap from the next such wake, which comes at random.
class HandOverLead {
  public:
    static constexpr std::chrono::nanoseconds kMargin{100'000};
    // One byte at 4800 baud, 8N2.
    static constexpr std::chrono::nanoseconds kMost{2'291'667};
    // A command's five bytes.
    static constexpr std::chrono::nanoseconds kCommandTime{11'458'333};
    static constexpr std::size_t kWakes = 32;  // how many recent wakes count
    // Of those, how many may have been less late than the lateness the lead follows.
    static constexpr std::size_t kLessLateWakes = kWakes / 4;

    // Starts at the most, until kWakes wakes have been seen.
    HandOverLead();
    std::chrono::nanoseconds lead() const { return lead_; }
    // A wake meant for `intended` (a hand-over's instant) came at `now`.
    void woke(Clock::TimePoint intended, Clock::TimePoint now);

    // The loop's turn at `now` with a command waiting and the line free at `lineFreeAt`:
    // hand it over now, or sleep until `wake` (lineFreeAt less the lead) and hand it over then.
    struct Turn {
        Clock::TimePoint wake;
        bool handOver;
    };
    Turn turn(Clock::TimePoint lineFreeAt, Clock::TimePoint now) const;

  private:
    std::array<std::chrono::nanoseconds, kWakes> late_{};
    std::size_t next_ = 0;
    std::chrono::nanoseconds lead_ = kMost;
};

}  // namespace frg
