/*
 * Reads the scan command's options and checks that they fit together. parseScanArguments lets the
 * option reader fill the result, then withChannels settles where the channels come from, and
 * checkScanExtras looks at the extras only if the result is still a run. A misuse found in these
 * later checks replaces the whole result, so no option read before it is passed on.
 */
#include "scan/scan_options.h"

#include <getopt.h>

#include <string_view>

#include "cli/option_messages.h"
#include "cli/scan_extras.h"

namespace frg {
namespace {

enum ScanOption : int { kMode = kFirstOwnOption, kPasses, kVerbose };

const std::vector<option> kScanOptions =
    withScanOptionRows(optionRows(true, {
                                            {"mode", required_argument, nullptr, kMode},
                                            {"passes", required_argument, nullptr, kPasses},
                                            {"verbose", no_argument, nullptr, kVerbose},
                                        }));

ScanArguments scanMisuse(const std::string& line) {
    ScanArguments result;
    result.arguments = misuse(line);
    return result;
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
    // From here the two forms exclude each other: a search needs a mode and no operand, a list
    // needs one operand and no mode.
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
    // With two or more operands the message names the second, the first one too many: "a.txt b.txt
    // c.txt" complains of b.txt.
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
    // Kept apart from the mode's text, so that an empty value still counts as given.
    bool modeGiven = false;
    const auto own = [&](int c, std::string_view value) -> std::string {
        switch (c) {
            case kMode:
                result.scan.mode = value;
                modeGiven = true;
                return "";
            case kPasses: {
                // The upper bound fits a 32-bit int; 0 lies below the lower one and is a misuse.
                const std::optional<int> n = numberIn(value, 1, 1'000'000'000);
                if (!n) {
                    return "option '--passes' takes a number of passes from 1 up, not " +
                           quoted(value);
                }
                result.scan.passes = *n;
                return "";
            }
            case kVerbose:
                result.scan.verbose = true;
                return "";
            // The remaining answers come from the rows that withScanOptionRows added to the table.
            default:
                return takeScanOption(c, value, reader, result.scan);
        }
    };
    if (!reader.read(line.words, result.arguments, own)) {
        return result;
    }
    result = withChannels(std::move(result), modeGiven, reader.rest());
    // Only a result still set to Run has passed the range check in withChannels; a misuse may hold
    // no range to dereference.
    if (result.arguments.action == Action::Run) {
        if (const std::string error =
                checkScanExtras(result.scan.extras, *result.arguments.range, result.scan.search);
            !error.empty()) {
            return scanMisuse(error);
        }
    }
    return result;
}

}  // namespace frg
