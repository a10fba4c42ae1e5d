// What `scan` and `serve --scan` share of their command lines: the scan's settings, the rows of
// the options that set them, and the reading of those options' values. Each program adds its
// own options (scan its channel list, --mode and --passes; serve --scan, and --mode as it reads
// it) and decides which of these go together.
//
//   ScanOptions          the settings, with their defaults
//   scanOptionRows       the shared rows, to add to a program's own
//   takeScanOption       one shared option's value into the settings
#pragma once

#include <getopt.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "cli/options.h"
#include "cli/scan_extras.h"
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
    int passes = 0;        // 0: until q, Ctrl+C or a stop signal
    std::string logPath;   // empty: activity to standard output
    bool verbose = false;  // scan's own --verbose: how the squelch is followed, to standard error
    // The first option given that only a scan takes ("--settle"): all but --squelch-line and
    // --squelch-open, which also tell a program that does not scan where the squelch is.
    std::optional<std::string> scanOnlyOption;
    // The priority channel, the lockout and store files, the hooks (cli/scan_extras.h); a
    // program checks them with checkScanExtras once its options are read.
    ScanExtras extras;
};

// getopt_long's answers for the shared options, apart from every program's own.
enum ScanOptionAnswer : int {
    kScanSearch = kFirstOwnOption + 100,
    kScanSquelchLine,
    kScanSquelchOpen,
    kScanSettle,
    kScanResume,
    kScanDwell,
    kScanLog,
};

// `rows` (a program's, from optionRows) and then the shared rows: --search FROM TO STEP,
// --squelch-line, --squelch-open, --settle, --resume, --dwell, --log, and the extras
// (--priority, --priority-mode, --priority-interval, --lockouts, --store, --on-open,
// --on-close).
std::vector<option> withScanOptionRows(std::vector<option> rows);

// Whether getopt's answer is one of the shared options.
bool isScanOption(int answer);

// Takes the shared option `answer` with its value into `scan`: "", or the misuse line for a
// value the option does not take. --search takes its TO and STEP from `reader`.
std::string takeScanOption(int answer, std::string_view value, OptionReader& reader,
                           ScanOptions& scan);

// A whole number from `lowest` to `highest`; nothing for anything else.
std::optional<int> numberIn(std::string_view text, int lowest, int highest);

}  // namespace frg
