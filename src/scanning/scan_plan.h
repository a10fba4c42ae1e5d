// What a scan visits, from the channel list or the search, and the plan of the scan made of it
// with the options: the same for `scan` and for `serve --scan`.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "base/line_sink.h"
#include "base/message_text.h"
#include "cli/options.h"
#include "scanning/scan_settings.h"
#include "scanning/scanner.h"
#include "tuning/channel_list.h"

namespace frg {

// The channels of the scan (a list, or a search), or the status to end with at once (2).
struct ScanChannels {
    std::vector<Channel> list;
    std::optional<Search> search;
    int status = 0;
};

// Reads the channel list at scan.listPath in the range, or checks the search and its mode
// word. Every warning and error goes to `standardError`, one line each, before the status is given:
// "frg9600: PATH: line 3: ...", the user's words escaped for `charset`.
ScanChannels scanChannelsOf(FrequencyRange range, const ScanOptions& scan, Charset charset,
                            const LineSink& standardError);

// The plan of a scan over `channels`, which it refers to and must outlive it: the list's
// channels marked "skip" locked out from the start, the search's channels in its one mode.
ScanPlan scanPlanOf(FrequencyRange range, const ScanOptions& scan, const ScanChannels& channels);

// What the extras add to `plan`: the priority channel (--priority in the mode of the plan's
// channel on that frequency, else --priority-mode, fm-narrow by default; else the list's
// "priority" line) and its interval, and every channel the lockout file names locked out from
// the start (the priority channel too, which is told). The frequencies the lockout and the
// store files name already, for adding to them. A file's bad lines go to `errors` as the
// list's do; a file that cannot be read, or has an error, is status 2.
struct ScanFiles {
    std::set<std::int64_t> lockouts;
    std::set<std::int64_t> stored;
    int status = 0;
};
ScanFiles addScanExtras(ScanPlan& plan, FrequencyRange range, const ScanOptions& scan,
                        Charset charset, const LineSink& errors);

}  // namespace frg
