/*
 * Works out from a scan log how busy each channel was within a window. Runs give the time scanned,
 * periods the time open, and both are cut to the window before they are summed. Which channels a
 * list run scanned is inferred from the channels the log mentions; a search run answers by its
 * band. The stages in occupancyOf fill one Occupancy in turn and build on each other's results,
 * with the wall clock first because the counts by hour need its offsets. Intervals hold their
 * start but not their end.
 */
#include "occupancy/occupancy.h"

#include <map>
#include <set>

namespace frg {
namespace {

constexpr std::int64_t kHourMs = 3'600'000;

std::int64_t floorTo(std::int64_t value, std::int64_t unit) {
    // Rounds down for negative values too: -1 with a unit of an hour gives -3,600,000. The unit
    // must be positive.
    const std::int64_t q = value / unit - (value % unit < 0 ? 1 : 0);
    return q * unit;
}

// `interval` cut to the window; nothing when nothing of it is left.
std::optional<Interval> clipped(Interval interval, const Window& window) {
    if (window.sinceMs) {
        interval.fromMs = std::max(interval.fromMs, *window.sinceMs);
    }
    if (window.untilMs) {
        interval.toMs = std::min(interval.toMs, *window.untilMs);
    }
    if (interval.toMs <= interval.fromMs) {
        return std::nullopt;
    }
    return interval;
}

bool inWindow(std::int64_t ms, const Window& window) {
    // The start belongs to the window and the end does not, so a period of no length on the border
    // of two adjoining windows counts in just one.
    return (!window.sinceMs || ms >= *window.sinceMs) && (!window.untilMs || ms < *window.untilMs);
}

// A period in the window: the part of it inside; a period of no length (the squelch opened for
// less than the log's tenth of a second) when it opened inside.
std::optional<Interval> periodWithin(const BusyPeriod& period, const Window& window) {
    const Interval whole{period.opened.ms, period.endMs()};
    // clipped() drops an empty interval, so these periods need their own test or they would vanish
    // from the count.
    if (whole.length() == 0) {
        return inWindow(whole.fromMs, window) ? std::optional(whole) : std::nullopt;
    }
    return clipped(whole, window);
}

// `pieces` without `cut`.
std::vector<Interval> without(const std::vector<Interval>& pieces, Interval cut) {
    std::vector<Interval> left;
    for (const Interval& p : pieces) {
        if (cut.toMs <= p.fromMs || cut.fromMs >= p.toMs) {
            left.push_back(p);
            continue;
        }
        // A cut inside a piece leaves both ends: 0 to 100 without 30 to 50 gives 0 to 30 and 50 to
        // 100. A cut over the whole piece leaves nothing.
        if (p.fromMs < cut.fromMs) {
            left.push_back({p.fromMs, cut.fromMs});
        }
        if (cut.toMs < p.toMs) {
            left.push_back({cut.toMs, p.toMs});
        }
    }
    return left;
}

std::vector<Interval> merged(std::vector<Interval> intervals) {
    std::sort(intervals.begin(), intervals.end(),
              [](const Interval& a, const Interval& b) { return a.fromMs < b.fromMs; });
    std::vector<Interval> result;
    for (const Interval& i : intervals) {
        if (!result.empty() && i.fromMs <= result.back().toMs) {
            // The maximum matters when one interval lies inside another: 0 to 100 followed by 20
            // to 30 must still end at 100. Intervals that only touch are joined as well.
            result.back().toMs = std::max(result.back().toMs, i.toMs);
        } else {
            result.push_back(i);
        }
    }
    return result;
}

Interval runInterval(const ScanRun& run) {
    return {run.start.ms, run.endMs};
}

// The channels each list's runs are known to have held: heard, held or locked out in them.
class ListMembers {
  public:
    // Every run is gathered before the first question is asked, so a channel first heard in a late
    // run also counts for earlier runs of the same list.
    explicit ListMembers(const ScanLog& log) : byRun_(log.runs.size()) {
        for (const BusyPeriod& p : log.periods) {
            if (p.run) {
                add(log, *p.run, p.channel);
            }
        }
        for (std::size_t r = 0; r < log.runs.size(); ++r) {
            for (const Hold& h : log.runs[r].holds) {
                add(log, r, h.channel);
            }
            for (const Lockout& l : log.runs[r].lockouts) {
                add(log, r, l.channel);
            }
        }
    }

    bool scanned(const ScanLog& log, std::size_t run, const ChannelKey& channel) const {
        const ScanRun& r = log.runs[run];
        // The priority channel is matched by frequency alone, whatever the mode.
        if (r.priorityHz == channel.hz) {
            return true;
        }
        if (r.search) {
            return r.search->holds(channel);
        }
        if (byRun_[run].contains(channel)) {
            return true;
        }
        const auto list = byList_.find(r.listPath);
        // Runs without a list path share the empty key in byList_ though nothing ties them
        // together, so they are judged by their own entries only.
        return !r.listPath.empty() && list != byList_.end() && list->second.contains(channel);
    }

  private:
    void add(const ScanLog& log, std::size_t run, const ChannelKey& channel) {
        byRun_[run].insert(channel);
        byList_[log.runs[run].listPath].insert(channel);
    }

    std::vector<std::set<ChannelKey>> byRun_;
    std::map<std::string, std::set<ChannelKey>> byList_;
};

// When `channel` was scanned in `run`, inside the window.
std::vector<Interval> scannedIn(const ScanRun& run, const ChannelKey& channel,
                                const Window& window) {
    // Starts from the whole run, then takes out the holds on other channels and all that follows a
    // lockout of this one. For a run of 0 to 100 s, a hold elsewhere from 20 to 50 s and a lockout
    // at 80 s, 0 to 20 s and 50 to 80 s remain: 50 s.
    const std::optional<Interval> whole = clipped(runInterval(run), window);
    if (!whole) {
        return {};
    }
    std::vector<Interval> pieces{*whole};
    for (const Hold& h : run.holds) {
        if (h.channel != channel) {
            pieces = without(pieces, {h.fromMs, h.toMs});
        }
    }
    for (const Lockout& l : run.lockouts) {
        if (l.channel == channel) {
            pieces = without(pieces, {l.atMs, run.endMs});
        }
    }
    return pieces;
}

WallClock wallClockOf(const ScanLog& log) {
    std::vector<LogTime> times;
    for (const ScanRun& run : log.runs) {
        times.push_back(run.start);
    }
    for (const BusyPeriod& p : log.periods) {
        times.push_back(p.opened);
    }
    return WallClock(times);
}

bool busier(const ChannelOccupancy& a, const ChannelOccupancy& b) {
    if (a.openMs != b.openMs) {
        return a.openMs > b.openMs;
    }
    if (a.periods != b.periods) {
        return a.periods > b.periods;
    }
    // The channel settles ties, so equally busy channels come out in the same order each time.
    return a.channel < b.channel;
}

void addRuns(const ScanLog& log, const Window& window, Occupancy& o) {
    std::map<SearchBand, std::vector<Interval>> searches;
    for (const ScanRun& run : log.runs) {
        const std::optional<Interval> within = clipped(runInterval(run), window);
        if (!within) {
            continue;
        }
        ++o.runs;
        o.listRuns += run.search ? 0U : 1U;
        o.runningMs += within->length();
        o.running.push_back(*within);
        if (run.search) {
            // Runs over the same band are gathered into one search, and the map's order becomes
            // the order of `o.searches`.
            searches[*run.search].push_back(*within);
        }
        forEachHour(o.wallClock, *within,
                    [&](std::size_t hour, std::int64_t ms) { o.hours[hour].runningMs += ms; });
    }
    o.running = merged(std::move(o.running));
    for (auto& [band, running] : searches) {
        // Merging leaves the intervals sorted and apart, which writeRtlPower needs for its rows
        // and its sums.
        o.searches.push_back({band, merged(std::move(running))});
    }
}

void addPeriods(const ScanLog& log, const Window& window, Occupancy& o) {
    std::map<ChannelKey, ChannelOccupancy> channels;
    std::map<ChannelKey, std::int64_t> nameAt;  // when the name kept was heard
    for (const BusyPeriod& p : log.periods) {
        const std::optional<Interval> within = periodWithin(p, window);
        if (!within) {
            continue;
        }
        ChannelOccupancy& c = channels[p.channel];
        c.channel = p.channel;
        c.heard.push_back({p.opened, *within});
        ++c.periods;
        c.openMs += within->length();
        c.longestMs = std::max(c.longestMs, within->length());
        // The first period counts whatever its time, since a fresh entry has no earlier one to
        // compare with. At equal times the later line of the log wins, and the band goes with the
        // period chosen.
        if (c.periods == 1 || p.opened.ms >= c.lastHeard.ms) {
            c.lastHeard = p.opened;
            c.band = p.run ? log.runs[*p.run].search : std::nullopt;
        }
        // An unnamed period does not wipe out a name, so the name may come from an earlier period
        // than lastHeard.
        if (!p.name.empty() && (!nameAt.contains(p.channel) || p.opened.ms >= nameAt[p.channel])) {
            c.name = p.name;
            nameAt[p.channel] = p.opened.ms;
        }
        // A period is counted once, in the hour it starts in, while its open time is spread:
        // 10:59:50 to 11:00:20 adds one period and 10 s to hour 10, and 20 s to hour 11.
        ++o.hours[hourOfDay(o.wallClock, within->fromMs)].periods;
        forEachHour(o.wallClock, *within,
                    [&](std::size_t hour, std::int64_t ms) { o.hours[hour].openMs += ms; });
    }
    for (auto& [key, c] : channels) {
        std::sort(c.heard.begin(), c.heard.end(), [](const HeardPeriod& a, const HeardPeriod& b) {
            return a.opened.ms < b.opened.ms;
        });
        o.channels.push_back(std::move(c));
    }
}

void addScanned(const ScanLog& log, const Window& window, Occupancy& o) {
    const ListMembers members(log);
    for (ChannelOccupancy& c : o.channels) {
        std::vector<Interval> scanned;
        for (std::size_t r = 0; r < log.runs.size(); ++r) {
            if (!members.scanned(log, r, c.channel)) {
                continue;
            }
            for (const Interval& piece : scannedIn(log.runs[r], c.channel, window)) {
                c.scannedMs += piece.length();
                scanned.push_back(piece);
            }
            for (const Lockout& l : log.runs[r].lockouts) {
                // Only a lockout at or after the last hearing counts, so lastHeard must be final
                // by now; a channel heard again later is not marked.
                c.lockedOut = c.lockedOut || (l.channel == c.channel && l.atMs >= c.lastHeard.ms);
            }
        }
        c.scanned = merged(std::move(scanned));
    }
}

void addSpan(Occupancy& o) {
    // Periods are added to the runs because a period may lie outside every run. With neither, the
    // span stays empty.
    std::vector<Interval> all = o.running;
    for (const ChannelOccupancy& c : o.channels) {
        for (const HeardPeriod& h : c.heard) {
            all.push_back(h.within);
        }
    }
    for (const Interval& i : all) {
        if (!o.span) {
            o.span = i;
        }
        o.span->fromMs = std::min(o.span->fromMs, i.fromMs);
        o.span->toMs = std::max(o.span->toMs, i.toMs);
    }
}

}  // namespace

WallClock::WallClock(const std::vector<LogTime>& times) {
    std::vector<LogTime> sorted = times;
    // The times arrive as runs first and periods after, and changes of offset can only be told
    // apart in time order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const LogTime& a, const LogTime& b) { return a.ms < b.ms; });
    std::int64_t previous = 0;
    for (const LogTime& t : sorted) {
        if (offsets_.empty()) {
            offsets_.emplace_back(t.ms, t.offsetSeconds);
        } else if (offsets_.back().second != t.offsetSeconds) {
            // The clocks changed somewhere after the time before; they change at whole hours.
            const std::int64_t hour = floorTo(t.ms, kHourMs);
            // With times at 01:10Z and 02:20Z the change is put at 02:00Z. Had the earlier one
            // been 02:05Z, that hour would reach back over it, so the change is put at 02:20Z
            // itself.
            offsets_.emplace_back(hour > previous ? hour : t.ms, t.offsetSeconds);
        }
        previous = t.ms;
    }
}

int WallClock::offsetAt(std::int64_t ms) const {
    if (offsets_.empty()) {
        return 0;
    }
    auto after = std::upper_bound(
        offsets_.begin(), offsets_.end(), ms,
        [](std::int64_t value, const std::pair<std::int64_t, int>& o) { return value < o.first; });
    // The last entry at or before `ms` applies, so the new offset holds from the very instant of
    // the change. A time before the first entry takes the first offset.
    return after == offsets_.begin() ? offsets_.front().second : std::prev(after)->second;
}

std::vector<std::int64_t> WallClock::changes() const {
    std::vector<std::int64_t> at;
    // The first entry is where the record begins, not a change.
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        at.push_back(offsets_[i].first);
    }
    return at;
}

std::size_t hourOfDay(const WallClock& clock, std::int64_t ms) {
    const std::int64_t local = ms + clock.offsetAt(ms) * std::int64_t{1000};
    // The local time since local midnight in whole hours, 0 to 23: 23:30Z at +01:00 is 00:30 and
    // gives 0.
    return static_cast<std::size_t>((local - floorTo(local, 24 * kHourMs)) / kHourMs);
}

std::int64_t nextHourBoundary(const WallClock& clock, std::int64_t ms) {
    const std::int64_t offsetMs = clock.offsetAt(ms) * std::int64_t{1000};
    // The hour is cut in local time, which matters for offsets with a half hour: from 00:00Z at
    // +05:30 the next boundary is 00:30Z. The result is later than `ms`, so a walk from boundary
    // to boundary moves on.
    std::int64_t next = floorTo(ms + offsetMs, kHourMs) + kHourMs - offsetMs;
    for (const std::int64_t change : clock.changes()) {
        // A change of offset ends the stretch early, since the hour of the day may differ from
        // there on.
        if (change > ms && change < next) {
            next = change;
        }
    }
    return next;
}

std::optional<double> ChannelOccupancy::share() const {
    // A channel heard only outside the runs has no scanned time and so no share, which is not the
    // same as a share of 0.
    if (scannedMs <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(openMs) / static_cast<double>(scannedMs);
}

Occupancy occupancyOf(const ScanLog& log, const Window& window) {
    Occupancy o;
    // The offsets come from the whole log, not just the window, so times inside it can rely on
    // entries before it.
    o.wallClock = wallClockOf(log);
    addRuns(log, window, o);
    addPeriods(log, window, o);
    // Needs the channels and their lastHeard from addPeriods. The sort waits until the stages that
    // fill the channels are done.
    addScanned(log, window, o);
    std::sort(o.channels.begin(), o.channels.end(), busier);
    addSpan(o);
    return o;
}

}  // namespace frg
