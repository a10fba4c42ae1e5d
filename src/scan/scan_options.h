// `frg9600 scan`: its options.
#pragma once

#include "cli/options.h"
#include "scanning/scan_settings.h"

namespace frg {

// Reads scan's words (line.words, from "scan" on) after the shared options given before it:
// the shared options (--port 1|2 and --range 1|2|3 needed), the scan's (scan_settings.h) and
// scan's own: the channel list, --mode and --passes. Misuse: neither a channel list nor
// --search or both, --search without --mode or --mode without --search, a value out of its
// range.
struct ScanArguments {
    Arguments arguments;
    ScanOptions scan;
};
ScanArguments parseScanArguments(const CommandLine& line);

}  // namespace frg
