// `frg9600 scan`: its options.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "cli/options.h"
#include "scanning/squelch.h"

namespace frg {

struct ScanOptions {
    std::string listPath;  // the channel list; empty with --search
    bool search = false;   // --search FROM TO STEP
    std::string searchFrom, searchTo, searchStep;
    std::string mode;  // --mode WORD, the mode of every channel of a search
    SquelchLine squelchLine = SquelchLine::Dcd;
    SquelchOpen squelchOpen = SquelchOpen::Asserted;
    Milliseconds settle{30};
    Milliseconds resume{2000};
    Milliseconds dwell{200};
    int passes = 0;       // 0: until q, Ctrl+C or a stop signal
    std::string logPath;  // empty: activity to standard output
};

// Reads scan's words (line.words, from "scan" on) after the shared options given before it:
// the shared options (--port 1|2 and --range 1|2|3 needed) and scan's own. Misuse: neither a
// channel list nor --search or both, --search without --mode or --mode without --search, a
// value out of its range.
struct ScanArguments {
    Arguments arguments;
    ScanOptions scan;
};
ScanArguments parseScanArguments(const CommandLine& line);

}  // namespace frg
