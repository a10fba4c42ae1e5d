// The records of a scan log beside its activity lines: what was scanned, so that a reader can
// tell "quiet" from "not scanned". Each is one line, "# KIND TIME FIELDS...\n", fields
// separated by single spaces, never a tab (an activity line is five tab-separated fields, so
// that `awk -F'\t'` on five fields still reads the activity alone):
//
//   # run-start TIME channels=N squelch=LINE settle=MS resume=MS dwell=MS
//               (list=PATH | search=FROM-TO/STEP mode=WORD) [priority=MHZ]
//   # run-end TIME
//   # hold TIME on MHZ MODE NAME...      # hold TIME off
//   # lockout TIME MHZ MODE NAME...
//   # stopped-by TIME WHO...
//
// TIME is as the activity line's (ISO 8601 local time with the UTC offset, to the second); MHz
// with four decimals; PATH and NAME escaped as messages escape a user's word (valid UTF-8
// passes), never cut; an
// empty NAME leaves no space behind. A reader ignores keys and kinds it does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "scanning/scanner.h"
#include "scanning/squelch.h"

namespace frg {

// Where a run's channels come from, and its squelch line: what its plan does not tell.
struct RunSource {
    SquelchLine squelch = SquelchLine::Dcd;
    std::string listPath;          // a list's path; empty for a search
    std::optional<Search> search;  // a search: its band and mode
};

// The channels, the timing and the priority channel from the plan.
std::string runStartRecord(const std::string& at, const ScanPlan& plan, const RunSource& source);
std::string runEndRecord(const std::string& at);
std::string holdOnRecord(const std::string& at, const ScanChannel& channel);
std::string holdOffRecord(const std::string& at);
std::string lockoutRecord(const std::string& at, const ScanChannel& channel);
// `who` as the one who stopped it tells itself: "client 127.0.0.1:40112".
std::string stoppedByRecord(const std::string& at, const std::string& who);

// MHz with four decimals: "145.5125".
std::string fourDecimals(std::int64_t hz);

}  // namespace frg
