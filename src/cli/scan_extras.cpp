/*
 * Reads the scan options that two commands share. A getopt row table gives each option an answer
 * number, takeScanExtraOption stores the value that came with an answer, and checkScanExtras
 * settles what one option alone can't decide. The check must run after the last option is taken,
 * since the options may stand in either order on the command line. Misuse travels back as returned
 * text, with an empty string for success.
 */
#include "cli/scan_extras.h"

#include <algorithm>
#include <charconv>

#include "cli/mode_words.h"
#include "cli/option_messages.h"
#include "tuning/tuning_limits.h"

namespace frg {
namespace {

// The numbers run on without gaps from kFirstScanExtraOption, and isScanExtraOption tests only the
// two ends, so a new option goes before kPastScanExtras.
enum ScanExtraOption : int {
    kPriority = kFirstScanExtraOption,
    kPriorityMode,
    kPriorityInterval,
    kLockouts,
    kStore,
    kOnOpen,
    kOnClose,
    kPastScanExtras,
};

constexpr option kRows[] = {
    {"priority", required_argument, nullptr, kPriority},
    {"priority-mode", required_argument, nullptr, kPriorityMode},
    {"priority-interval", required_argument, nullptr, kPriorityInterval},
    {"lockouts", required_argument, nullptr, kLockouts},
    {"store", required_argument, nullptr, kStore},
    {"on-open", required_argument, nullptr, kOnOpen},
    {"on-close", required_argument, nullptr, kOnClose},
    {nullptr, 0, nullptr, 0},
};

std::string name(int answer) {
    return quoted(scanExtraOptionName(answer));
}

}  // namespace

std::vector<option> withScanExtraRows(std::vector<option> rows) {
    std::vector<option> end;
    // getopt_long stops at the all-zero row, so rows added after it would never be found. It is
    // set aside here and put back last.
    if (!rows.empty() && rows.back().name == nullptr) {
        end.push_back(rows.back());
        rows.pop_back();
    }
    // The - 1 leaves out the closing row of kRows; a table that came without one gets none.
    rows.insert(rows.end(), std::begin(kRows), std::end(kRows) - 1);
    rows.insert(rows.end(), end.begin(), end.end());
    return rows;
}

std::string scanExtraOptionName(int answer) {
    return longName(kRows, answer);
}

bool isScanExtraOption(int answer) {
    return answer >= kFirstScanExtraOption && answer < kPastScanExtras;
}

std::string takeScanExtraOption(int answer, std::string_view value, ScanExtras& extras) {
    // Runs after the value is stored, so an empty value is refused although the field has already
    // been overwritten.
    const auto needs = [&](const char* what) {
        return value.empty() ? "option " + name(answer) + " needs " + what : std::string();
    };
    switch (answer) {
        // Kept as text because the frequency range isn't known here; checkScanExtras turns it into
        // hertz.
        case kPriority:
            extras.priority = std::string(value);
            return needs("a frequency in MHz");
        case kPriorityMode:
            if (!modeOfWord(value)) {
                return "option '--priority-mode' takes a mode (" + modeWords() + "), not " +
                       quoted(value);
            }
            extras.priorityMode = std::string(value);
            return "";
        case kPriorityInterval: {
            int ms = 0;
            // from_chars stops at the first character that isn't part of the number, so "2000ms"
            // gives 2000 with end at the "m", and comparing end with the end of the value refuses
            // it. A number too large for int comes back as an error.
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), ms);
            if (value.empty() || error != std::errc{} || end != value.data() + value.size() ||
                ms < 100 || ms > 3'600'000) {
                return "option '--priority-interval' takes milliseconds from 100 to 3600000, "
                       "not " +
                       quoted(value);
            }
            extras.priorityInterval = Milliseconds(ms);
            return "";
        }
        case kLockouts:
            extras.lockoutsPath = value;
            return needs("a file");
        case kStore:
            extras.storePath = value;
            return needs("a file");
        case kOnOpen:
            extras.onOpen = value;
            return needs("a command");
        case kOnClose:
            extras.onClose = value;
            return needs("a command");
        default:
            return "option " + name(answer) + " is not taken here";
    }
}

std::string checkScanExtras(ScanExtras& extras, FrequencyRange range, bool search) {
    if (extras.priority) {
        const CheckedFrequency checked = checkFrequency(range, *extras.priority);
        if (!checked.hz) {
            return "option '--priority' takes a frequency the range takes, not " +
                   quoted(*extras.priority) + ": " + checked.error;
        }
        // Set only once the check has passed; without --priority it stays empty.
        extras.priorityHz = checked.hz;
    } else if (extras.priorityMode) {
        return "'--priority-mode' goes with '--priority'";
    }
    if (!extras.storePath.empty() && !search) {
        return "'--store' goes with '--search': it keeps the frequencies a search heard";
    }
    return "";
}

// The default of 2000 is that of ScanExtras::priorityInterval, and the two have to be changed
// together.
std::string scanExtrasUsageText() {
    return "  --priority MHZ   look at this channel at least every --priority-interval MS\n"
           "                   (default 2000), held while busy; or 'priority' on a list line\n"
           "  --priority-mode WORD  its mode where the list has no channel on it (default\n"
           "                   fm-narrow)\n"
           "  --lockouts FILE  leave out the channels of FILE (a channel list, matched by\n"
           "                   frequency); l adds the channel to it\n"
           "  --store FILE     add each frequency a search heard to FILE, once\n"
           "  --on-open CMD, --on-close CMD  run CMD with /bin/sh at each busy period's\n"
           "                   start and end, FRG9600_MHZ, FRG9600_MODE, FRG9600_NAME,\n"
           "                   FRG9600_PERIOD and FRG9600_SECONDS in its environment\n";
}

}  // namespace frg
