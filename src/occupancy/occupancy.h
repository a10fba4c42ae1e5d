// What a scan log says of each channel heard: how often and how long it was busy, and for how
// long it was scanned at all, so that a quiet channel and one not looked at differ.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "occupancy/scan_log.h"

namespace frg {

// From `fromMs` up to, not including, `toMs`.
struct Interval {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t length() const { return toMs - fromMs; }
    bool operator==(const Interval&) const = default;
};

// The time the report looks at; either end may be open.
struct Window {
    std::optional<std::int64_t> sinceMs;
    std::optional<std::int64_t> untilMs;
};

// The UTC offsets the log's times were written with, as they changed (summer time): where the
// wall clock of the log stood at any instant.
class WallClock {
  public:
    WallClock() = default;  // UTC
    // Between two times of different offsets the offset changes at the last whole hour (UTC)
    // up to the second time, when that is after the first, else at the second time: summer
    // time begins and ends at whole hours.
    explicit WallClock(const std::vector<LogTime>& times);
    // The offset in force at `ms`; the first time's before all of them.
    int offsetAt(std::int64_t ms) const;
    // The instants at which the offset changes.
    std::vector<std::int64_t> changes() const;

  private:
    std::vector<std::pair<std::int64_t, int>> offsets_;  // (from, offset), in time order
};

struct HeardPeriod {
    LogTime opened;   // as the log gives it
    Interval within;  // the period cut to the window
};

struct ChannelOccupancy {
    ChannelKey channel;
    std::string name;  // the last one it was heard under (a search's step has none)
    std::size_t periods = 0;
    std::int64_t openMs = 0;
    // Summed over the runs that scanned it, holds on other channels and the time after its
    // lockout left out; 0 when no run in the window did (a log without run records).
    std::int64_t scannedMs = 0;
    std::int64_t longestMs = 0;
    LogTime lastHeard;               // when its last period opened
    bool lockedOut = false;          // locked out since it was last heard
    std::optional<SearchBand> band;  // the search it was last heard in, if it was one
    std::vector<HeardPeriod> heard;  // in the order of their opening
    std::vector<Interval> scanned;   // when it was scanned, merged, in time order
    // openMs / scannedMs; nothing when scannedMs is 0.
    std::optional<double> share() const;
};

// One hour of the day by the log's wall clock, over every day in the window.
struct HourOccupancy {
    std::size_t periods = 0;     // that opened in this hour
    std::int64_t openMs = 0;     // of all channels
    std::int64_t runningMs = 0;  // of all runs
};

// When a search was running, for each band searched.
struct SearchRunning {
    SearchBand band;
    std::vector<Interval> running;  // merged, in time order
};

struct Occupancy {
    std::vector<ChannelOccupancy> channels;  // busiest first: seconds open, then periods, then MHz
    std::array<HourOccupancy, 24> hours{};
    std::size_t runs = 0;  // with time in the window
    std::size_t listRuns = 0;
    std::int64_t runningMs = 0;     // summed over those runs
    std::vector<Interval> running;  // when any of them ran, merged
    std::vector<SearchRunning> searches;
    // From the first instant of a run or a period in the window to the last; nothing when there
    // is none.
    std::optional<Interval> span;
    WallClock wallClock;
};

// A channel counts as scanned in a run of a search when the band holds it; in a run of a
// channel list when that run, or another run of the same list, heard, held or locked it out
// (the log does not name a list's channels); in any run whose priority channel it is.
Occupancy occupancyOf(const ScanLog& log, const Window& window = {});

// `interval` cut at the hours of the wall clock: `visit(hour, ms)` for each piece, in order.
template <typename Visit>
void forEachHour(const WallClock& clock, Interval interval, Visit&& visit);

// The hour of the day (0 to 23) at `ms` by the wall clock.
std::size_t hourOfDay(const WallClock& clock, std::int64_t ms);

// The next instant after `ms` at which the wall clock shows a whole hour or changes its offset.
std::int64_t nextHourBoundary(const WallClock& clock, std::int64_t ms);

template <typename Visit>
void forEachHour(const WallClock& clock, Interval interval, Visit&& visit) {
    std::int64_t at = interval.fromMs;
    while (at < interval.toMs) {
        const std::int64_t next = std::min(nextHourBoundary(clock, at), interval.toMs);
        visit(hourOfDay(clock, at), next - at);
        at = next;
    }
}

}  // namespace frg
