#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

// The simulated receiver's squelch: which frequencies carry a signal and when, and whether the
// squelch is open on the frequency the receiver was last tuned to.
//
// The busy list, one frequency a line: `MHZ` (a signal all the time) or `MHZ FROM TO` (a signal
// from FROM to TO seconds, counted from the first command the simulator received); a frequency
// may have several lines. '#' starts a comment; blank lines are skipped.
class Squelch {
  public:
    using Clock = std::chrono::steady_clock;
    // The receiver's own time to lock onto a new frequency before its squelch follows.
    static constexpr std::chrono::milliseconds kSettle{10};

    // The list, or the first bad line's error ("line 3: ...").
    static std::pair<std::optional<Squelch>, std::string> read(std::string_view text);

    // A tuning command to `tensOfHz` (the command's eight digits) arrived at `now`.
    void tuned(std::int64_t tensOfHz, Clock::time_point now);
    // Any command arrived at `now`: the first one starts the list's time.
    void commandArrived(Clock::time_point now);
    bool isOpen(Clock::time_point now) const;
    // When isOpen may next change; nothing when it never will.
    std::optional<Clock::time_point> nextChange(Clock::time_point now) const;
    // The frequency tuned to, in tens of Hz; -1 before the first tuning command.
    std::int64_t tuned() const { return tuned_; }

  private:
    struct Period {
        std::chrono::nanoseconds from, to;  // from the first command
    };
    std::map<std::int64_t, std::vector<Period>> busy_;  // by tens of Hz
    std::optional<Clock::time_point> start_;
    std::int64_t tuned_ = -1;
    Clock::time_point tunedAt_{};
};

}  // namespace sim
