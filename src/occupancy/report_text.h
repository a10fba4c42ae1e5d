// The report of a scan log for people (text) and for programs (TSV).
#pragma once

#include <string>

#include "occupancy/occupancy.h"

namespace frg {

// A first line of what was scanned, then the channel table (busiest first; one line per
// channel: MHz, mode, periods, seconds open, share of the seconds it was scanned, longest
// period, when it was last heard, name), then the busiest hours of the day by the log's wall
// clock. Just "nothing heard" and what was scanned when no channel was heard.
std::string reportText(const Occupancy& occupancy);

// The same two tables as tab-separated values, each under a header line, an empty line between
// them; shares as fractions, times as the log writes them. With nothing heard, the headers.
std::string reportTsv(const Occupancy& occupancy);

}  // namespace frg
