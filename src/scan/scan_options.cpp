#include "scan/scan_options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

#include "cli/option_messages.h"

namespace frg {
namespace {

enum ScanOption : int {
    kSearch = kFirstOwnOption,
    kMode,
    kSquelchLine,
    kSquelchOpen,
    kSettle,
    kResume,
    kDwell,
    kPasses,
    kLog,
};

const std::vector<option> kScanOptions =
    optionRows(true, {
                         {"search", required_argument, nullptr, kSearch},
                         {"mode", required_argument, nullptr, kMode},
                         {"squelch-line", required_argument, nullptr, kSquelchLine},
                         {"squelch-open", required_argument, nullptr, kSquelchOpen},
                         {"settle", required_argument, nullptr, kSettle},
                         {"resume", required_argument, nullptr, kResume},
                         {"dwell", required_argument, nullptr, kDwell},
                         {"passes", required_argument, nullptr, kPasses},
                         {"log", required_argument, nullptr, kLog},
                     });

ScanArguments scanMisuse(const std::string& line) {
    ScanArguments result;
    result.arguments = misuse(line);
    return result;
}

// A whole number from `lowest` to `highest`; nothing for anything else.
std::optional<int> numberIn(std::string_view text, int lowest, int highest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

// Takes the value of a value-taking option into `result`: "", or the misuse line for a value
// the option does not take.
std::string takeValue(int option, std::string_view value, ScanArguments& result) {
    ScanOptions& scan = result.scan;
    const auto bad = [&](const std::string& takes) {
        return "option " + quoted(longName(kScanOptions.data(), option)) + " takes " + takes +
               ", not " + quoted(value);
    };
    const auto milliseconds = [&](int lowest, int highest, Milliseconds& into) {
        const std::optional<int> n = numberIn(value, lowest, highest);
        if (n) {
            into = Milliseconds(*n);
        }
        return n.has_value();
    };
    switch (option) {
        case kSquelchLine: {
            const std::optional<SquelchLine> line = squelchLineOfName(value);
            if (!line) {
                return bad("dcd, cts, dsr, ri or none");
            }
            scan.squelchLine = *line;
            break;
        }
        case kSquelchOpen:
            if (value == "asserted") {
                scan.squelchOpen = SquelchOpen::Asserted;
            } else if (value == "negated") {
                scan.squelchOpen = SquelchOpen::Negated;
            } else {
                return bad("asserted or negated");
            }
            break;
        case kSettle:
            if (!milliseconds(0, 10'000, scan.settle)) {
                return bad("milliseconds from 0 to 10000");
            }
            break;
        case kResume:
            if (!milliseconds(0, 3'600'000, scan.resume)) {
                return bad("milliseconds from 0 to 3600000");
            }
            break;
        case kDwell:
            if (!milliseconds(1, 3'600'000, scan.dwell)) {
                return bad("milliseconds from 1 to 3600000");
            }
            break;
        case kPasses: {
            const std::optional<int> n = numberIn(value, 1, 1'000'000'000);
            if (!n) {
                return bad("a number of passes from 1 up");
            }
            scan.passes = *n;
            break;
        }
        case kLog:
            if (value.empty()) {
                return "option '--log' needs a file";
            }
            scan.logPath = value;
            break;
    }
    return "";
}

// The options every scan needs, and its channels: a channel list (the one word after the
// options) or a search with its mode, never both.
ScanArguments withChannels(ScanArguments result, bool modeGiven,
                           const std::vector<std::string>& rest) {
    if (result.arguments.port == 0) {
        return scanMisuse("scan needs '--port 1' or '--port 2'");
    }
    // Asked for as the range menu asks: a forgotten --range 2 would tune every channel 60 MHz off.
    if (!result.arguments.range) {
        return scanMisuse("scan needs '--range 1', '--range 2' or '--range 3'");
    }
    if (result.scan.search) {
        if (!rest.empty()) {
            return scanMisuse("scan takes a channel list or '--search', not both");
        }
        if (!modeGiven) {
            return scanMisuse("'--search' needs '--mode' for its channels");
        }
        return result;
    }
    if (modeGiven) {
        return scanMisuse(
            "'--mode' goes with '--search'; a channel list names each channel's mode");
    }
    if (rest.size() != 1) {
        return scanMisuse(rest.empty() ? "scan needs a channel list or '--search FROM TO STEP'"
                                       : "extra operand " + quoted(rest[1]));
    }
    result.scan.listPath = rest[0];
    return result;
}

}  // namespace

ScanArguments parseScanArguments(const CommandLine& line) {
    ScanArguments result;
    result.arguments = line.shared;
    OptionReader reader(kScanOptions);
    bool modeGiven = false;
    const auto own = [&](int c, std::string_view value) -> std::string {
        switch (c) {
            case kSearch: {
                // FROM is the option's argument; TO and STEP are the two words after it.
                const std::optional<std::string> to = reader.takeWord();
                const std::optional<std::string> step = to ? reader.takeWord() : std::nullopt;
                if (!step) {
                    return "option '--search' takes FROM TO STEP (in MHz)";
                }
                result.scan.search = true;
                result.scan.searchFrom = value;
                result.scan.searchTo = *to;
                result.scan.searchStep = *step;
                return "";
            }
            case kMode:
                result.scan.mode = value;
                modeGiven = true;
                return "";
            default:
                return takeValue(c, value, result);
        }
    };
    if (!reader.read(line.words, result.arguments, own)) {
        return result;
    }
    return withChannels(std::move(result), modeGiven, reader.rest());
}

}  // namespace frg
