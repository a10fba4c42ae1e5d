// The scan options beyond the scan's own timing that `scan` and `serve --scan` both take, with
// the same meaning: the priority channel, the lockout and store files, the hooks. Only the
// command line sets them; nothing a client or a page sends can.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "cli/options.h"
#include "tuning/frequency.h"

namespace frg {

struct ScanExtras {
    std::optional<std::string> priority;      // --priority MHZ, as given
    std::optional<std::int64_t> priorityHz;   // it, checked against the range (checkScanExtras)
    std::optional<std::string> priorityMode;  // --priority-mode WORD
    Milliseconds priorityInterval{2000};      // --priority-interval MS
    std::string lockoutsPath;                 // --lockouts FILE; empty: none
    std::string storePath;                    // --store FILE; empty: none
    std::string onOpen;                       // --on-open CMD; empty: none
    std::string onClose;                      // --on-close CMD; empty: none
};

// getopt_long's answers for these options: apart from both programs' own (kFirstOwnOption)
// and the scan's shared ones (scanning/scan_settings.h).
inline constexpr int kFirstScanExtraOption = kFirstOwnOption + 150;

// Adds these options' rows to a program's table (before its all-zero row, if it has one).
std::vector<option> withScanExtraRows(std::vector<option> rows);
bool isScanExtraOption(int answer);
// "--priority" for its answer.
std::string scanExtraOptionName(int answer);
// Takes one of them with its value: "" or the misuse line.
std::string takeScanExtraOption(int answer, std::string_view value, ScanExtras& extras);
// Once every option has been read: the priority frequency checked against the range, and the
// options that need another (--priority-mode needs --priority, --store a search). "" or the
// misuse line.
std::string checkScanExtras(ScanExtras& extras, FrequencyRange range, bool search);

// The usage lines of these options, for a program's help.
std::string scanExtrasUsageText();

}  // namespace frg
