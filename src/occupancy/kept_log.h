// The log of a scan that is still running, kept in memory for its picture (serve's page): the
// latest lines within a bound, and what the lines left out still say of the time after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "occupancy/log_time.h"
#include "occupancy/occupancy.h"
#include "occupancy/scan_log.h"

namespace frg {

class KeptScanLog {
  public:
    // The lines kept: past either bound the oldest is left out. At the log's 60 bytes or so a
    // line, a few hundred kilobytes, and a picture well under a megabyte.
    static constexpr std::size_t kMostLines = 2000;
    static constexpr std::size_t kMostBytes = 256 * 1024;

    // Takes what the log is written, a line or more, each up to its line end.
    void add(std::string_view text);
    // Lines taken so far: grows with each.
    std::uint64_t added() const { return added_; }

    // The log as far as it is kept. A line left out leaves its mark where it still counts:
    // the start of the run the kept lines begin in, that run's lockouts and the hold that is on
    // stand before them; everything else the lines left out said ends by window().sinceMs.
    ScanLog log() const;
    // From the latest instant a line left out speaks of; open while none was.
    Window window() const;
    // The occupancy of the log kept at `now`: a run without its end (still running) lasts
    // until `now`, as its end record will say; without `now`, until its last line. `open`:
    // the activity line of the period still open (the squelch open now, logged once it
    // closes), its seconds up to `now`; empty when none is.
    Occupancy occupancyAt(std::optional<LogTime> now, std::string_view open = {}) const;

  private:
    void leaveOutOldest();

    std::deque<std::string> lines_;  // each without its line end
    std::size_t bytes_ = 0;
    std::uint64_t added_ = 0;
    bool runOpen_ = false;  // a run has started and has no end record yet
    // What the lines left out still say: the start of their last run while it has not ended,
    // its lockouts and the hold that is on.
    std::optional<std::string> runStart_;
    std::vector<std::string> lockouts_;
    std::optional<std::string> hold_;
    std::optional<std::int64_t> leftOutUntilMs_;
};

}  // namespace frg
