/*
 * Holds the table of shared scan options and turns each option's text into a field of ScanOptions.
 * A program adds the rows to its own, asks isScanOption about each answer of getopt_long, and
 * passes the shared ones to takeScanOption, which returns an empty string or a message. The
 * options of scan_extras go through the same three functions, which hand them on.
 */
#include "scanning/scan_settings.h"

#include <charconv>

#include "cli/option_messages.h"
#include "cli/scan_extras.h"

namespace frg {
namespace {

// A null flag makes getopt_long return the row's last value, the answer that takeScanOption
// switches on. nameOf reads the same table, so messages use the spelling given here.
constexpr option kScanOptionRows[] = {
    {"search", required_argument, nullptr, kScanSearch},
    {"squelch-line", required_argument, nullptr, kScanSquelchLine},
    {"squelch-open", required_argument, nullptr, kScanSquelchOpen},
    {"settle", required_argument, nullptr, kScanSettle},
    {"resume", required_argument, nullptr, kScanResume},
    {"dwell", required_argument, nullptr, kScanDwell},
    {"log", required_argument, nullptr, kScanLog},
};

std::string nameOf(int answer) {
    for (const option& row : kScanOptionRows) {
        if (row.val == answer) {
            return std::string("--") + row.name;
        }
    }
    return "--?";
}

}  // namespace

std::vector<option> withScanOptionRows(std::vector<option> rows) {
    rows.insert(rows.end(), std::begin(kScanOptionRows), std::end(kScanOptionRows));
    return withScanExtraRows(std::move(rows));
}

bool isScanOption(int answer) {
    // Relies on the answers being consecutive, with kScanSearch first and kScanLog last; a new one
    // belongs between them, with a row in the table and a case in takeScanOption.
    return (answer >= kScanSearch && answer <= kScanLog) || isScanExtraOption(answer);
}

std::optional<int> numberIn(std::string_view text, int lowest, int highest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no leading space or plus sign and stops at the first character that does
    // not fit, so "12x" fails the end check; a number too large for int sets the error.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

std::string takeScanOption(int answer, std::string_view value, OptionReader& reader,
                           ScanOptions& scan) {
    const auto bad = [&](const std::string& takes) {
        return "option " + quoted(nameOf(answer)) + " takes " + takes + ", not " + quoted(value);
    };
    const auto milliseconds = [&](int lowest, int highest, Milliseconds& into) {
        // The setting is written only when the number is in range, so a refused value leaves the
        // earlier one in place.
        const std::optional<int> n = numberIn(value, lowest, highest);
        if (n) {
            into = Milliseconds(*n);
        }
        return n.has_value();
    };
    if (isScanExtraOption(answer)) {
        // Only the first such option is kept, and before its value is checked.
        if (!scan.scanOnlyOption) {
            scan.scanOnlyOption = scanExtraOptionName(answer);
        }
        return takeScanExtraOption(answer, value, scan.extras);
    }
    if (answer != kScanSquelchLine && answer != kScanSquelchOpen && !scan.scanOnlyOption) {
        scan.scanOnlyOption = nameOf(answer);
    }
    switch (answer) {
        case kScanSearch: {
            // FROM is the option's argument; TO and STEP are the two words after it.
            const std::optional<std::string> to = reader.takeWord();
            // STEP is read only if TO was there, and nothing is stored until both are. The three
            // words are kept as text, with no check of the numbers here.
            const std::optional<std::string> step = to ? reader.takeWord() : std::nullopt;
            if (!step) {
                return "option '--search' takes FROM TO STEP (in MHz)";
            }
            scan.search = true;
            scan.searchFrom = value;
            scan.searchTo = *to;
            scan.searchStep = *step;
            break;
        }
        case kScanSquelchLine: {
            const std::optional<SquelchLine> line = squelchLineOfName(value);
            if (!line) {
                return bad("dcd, cts, dsr, ri or none");
            }
            scan.squelchLine = *line;
            break;
        }
        case kScanSquelchOpen:
            // The words must match exactly, in lower case.
            if (value == "asserted") {
                scan.squelchOpen = SquelchOpen::Asserted;
            } else if (value == "negated") {
                scan.squelchOpen = SquelchOpen::Negated;
            } else {
                return bad("asserted or negated");
            }
            break;
        case kScanSettle:
            if (!milliseconds(0, 10'000, scan.settle)) {
                return bad("milliseconds from 0 to 10000");
            }
            break;
        case kScanResume:
            if (!milliseconds(0, 3'600'000, scan.resume)) {
                return bad("milliseconds from 0 to 3600000");
            }
            break;
        case kScanDwell:
            // Unlike settle and resume, dwell has to be at least 1 ms.
            if (!milliseconds(1, 3'600'000, scan.dwell)) {
                return bad("milliseconds from 1 to 3600000");
            }
            break;
        case kScanLog:
            if (value.empty()) {
                return "option '--log' needs a file";
            }
            scan.logPath = value;
            break;
        // Any other answer ends as if accepted, so isScanOption has to be asked first.
        default:
            break;
    }
    return "";
}

}  // namespace frg
