// The scan log read back: its runs with their holds and lockouts, and its busy periods.
//
// A log is what `scan` writes. Activity lines, one per busy period, five tab-separated fields:
//   OPENED_AT \t MHZ \t MODE \t NAME \t SECONDS-OPEN
// and records of its runs, each "# KIND TIME ..." with single spaces and no tab:
//   # run-start TIME channels=N ... (list=PATH | search=FROM-TO/STEP mode=WORD) [priority=MHZ]
//   # run-end TIME
//   # hold TIME on MHZ MODE NAME...      # hold TIME off
//   # lockout TIME MHZ MODE NAME...
//   # stopped-by TIME WHO...
// TIME and OPENED_AT are ISO 8601 with the UTC offset (log_time.h). A run lasts from its
// run-start to its run-end or stopped-by, or else to its last record's last instant (a period's
// end included); while a hold is on only the held channel is scanned; a locked-out channel is
// not scanned for the rest of its run. Keys and kinds this reader does not know are ignored, so
// that the writers may add them. Logs from before the records hold activity lines only: their
// periods count, but no run says how long anything was scanned.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "occupancy/log_time.h"

namespace frg {

// A channel as the report tells channels apart: a frequency in a mode. Its name is what it was
// last heard under.
struct ChannelKey {
    std::int64_t hz = 0;
    std::string mode;
    auto operator<=>(const ChannelKey&) const = default;
};

// A search's band: the steps FROM, FROM + STEP, ... up to TO, all in one mode.
struct SearchBand {
    std::int64_t fromHz = 0;
    std::int64_t toHz = 0;
    std::int64_t stepHz = 0;
    std::string mode;
    auto operator<=>(const SearchBand&) const = default;
    bool holds(const ChannelKey& channel) const;
    std::size_t steps() const;
};

// The scan held on `channel` from `fromMs` until `toMs` (its "hold off", the next hold, or the
// end of its run): nothing else was scanned meanwhile.
struct Hold {
    ChannelKey channel;
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};

// `channel` was left out from `atMs` to the end of its run.
struct Lockout {
    ChannelKey channel;
    std::int64_t atMs = 0;
};

struct ScanRun {
    LogTime start;
    std::int64_t endMs = 0;  // its run-end or stopped-by, else its last record's last instant
    bool endRecorded = false;
    std::string stoppedBy;             // who stopped it ("client 127.0.0.1:40112"), if anyone did
    std::optional<SearchBand> search;  // a search; else a channel list
    std::string listPath;              // the list's path as the log gives it (escaped)
    std::optional<std::int64_t> priorityHz;
    std::vector<Hold> holds;
    std::vector<Lockout> lockouts;
};

struct BusyPeriod {
    ChannelKey channel;
    std::string name;
    LogTime opened;
    std::int64_t lengthMs = 0;
    std::optional<std::size_t> run;  // the index of the run it was logged in, if any
    std::int64_t endMs() const { return opened.ms + lengthMs; }
};

struct ScanLog {
    std::vector<ScanRun> runs;
    std::vector<BusyPeriod> periods;
    // Lines that were neither an activity line, a blank line, a record of a kind this reader
    // does not know, nor a well-formed record of a kind it knows.
    std::size_t unreadable = 0;
    std::string firstUnreadable;  // "SOURCE:LINE" of the first of them
};

// MHz with four decimals and seconds with one, as the log writes them: "145.5125", "812.4"
// (halves round up).
std::string mhzText(std::int64_t hz);
std::string secondsText(std::int64_t ms);

// Reads a whole log; `source` names it in firstUnreadable. Lines end in LF or CRLF; a last line
// without its line end is read as any other.
ScanLog readScanLog(std::string_view text, std::string_view source);

// Adds the runs and periods of `more` to `log` (each log's runs end within it).
void appendScanLog(ScanLog& log, ScanLog more);

}  // namespace frg
