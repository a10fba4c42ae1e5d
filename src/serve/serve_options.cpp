/*
 * Reads serve's command line in two stages. While the words are read, each option's value is
 * checked alone and stored. Once all are known, the rules between options are checked: port and
 * range first, then what may go with a scan, and last the start frequency, which needs the range.
 * A broken rule replaces the shared arguments with a misuse result, and the first one found is
 * reported.
 */
#include "serve/serve_options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

#include "base/message_text.h"
#include "cli/mode_words.h"
#include "cli/option_messages.h"
#include "cli/scan_extras.h"
#include "tuning/tuning_limits.h"

namespace frg {
namespace {

// A name as the Host header gives it: letters, digits, '-' and '.', not starting with '.'.
bool isHostName(std::string_view name) {
    // 253 characters is the longest a DNS name can be as text. A name with a port, such as
    // "radio.local:8080", fails below on its ':'.
    if (name.empty() || name.size() > 253 || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// Where the scan's options and the start settings go together: "" or the misuse line. Sets
// `serve.scans`, and a search's mode word.
std::string withScan(ServeOptions& serve, bool tuneGiven,
                     const std::optional<std::string>& modeWord) {
    ScanOptions& scan = serve.scan;
    const bool list = !scan.listPath.empty();
    // Refused first, as the rest assumes at most one of the two: `list` false with serve.scans
    // true means a search.
    if (list && scan.search) {
        return "serve takes '--scan' or '--search', not both";
    }
    serve.scans = list || scan.search;
    if (!serve.scans) {
        // scanOnlyOption holds an option that means nothing without a scan; it is named in the
        // message so the user sees which word to drop.
        if (scan.scanOnlyOption) {
            return "option " + quoted(*scan.scanOnlyOption) + " goes with '--scan' or '--search'";
        }
        return "";
    }
    if (tuneGiven) {
        return "'--tune' does not go with " + std::string(list ? "'--scan'" : "'--search'") +
               ": the scan tunes at start";
    }
    if (list && modeWord) {
        return "'--mode' does not go with '--scan': the scan tunes at start, and a channel "
               "list names each channel's mode";
    }
    if (scan.search) {
        if (!modeWord) {
            return "'--search' needs '--mode' for its channels";
        }
        // The mode word moves to the search, and the start mode is cleared so that --mode is not
        // also applied as a setting of its own at start.
        scan.mode = *modeWord;
        serve.mode.reset();
    }
    return "";
}

}  // namespace

ServeArguments parseServeArguments(const CommandLine& line) {
    ServeArguments result;
    result.arguments = line.shared;
    // Numbered from kFirstOwnOption on, to keep these codes apart from those of the shared options
    // in the same table.
    enum : int {
        kListen = kFirstOwnOption,
        kHttp,
        kHttpHost,
        kMaxClients,
        kTune,
        kMode,
        kVerbose,
        kScan
    };
    OptionReader reader(withScanOptionRows(
        optionRows(true, {
                             {"listen", required_argument, nullptr, kListen},
                             {"http", required_argument, nullptr, kHttp},
                             {"http-host", required_argument, nullptr, kHttpHost},
                             {"max-clients", required_argument, nullptr, kMaxClients},
                             {"tune", required_argument, nullptr, kTune},
                             {"mode", required_argument, nullptr, kMode},
                             {"verbose", no_argument, nullptr, kVerbose},
                             {"scan", required_argument, nullptr, kScan},
                         })));
    std::optional<std::string> tune;
    std::optional<std::string> modeWord;
    bool squelchGiven = false;
    // Called with one option's code and value; it returns "" to accept it or the text of the
    // misuse. It writes straight into `result`, so for an option given twice the later value
    // stands, except for --http-host, which collects them.
    const auto own = [&](int c, std::string_view value) -> std::string {
        switch (c) {
            case kListen:
                if (value.empty()) {
                    return "option '--listen' needs [ADDRESS:]PORT";
                }
                result.serve.listen = value;
                return "";
            case kHttp:
                if (value.empty()) {
                    return "option '--http' needs [ADDRESS:]PORT";
                }
                result.serve.http = value;
                return "";
            case kHttpHost:
                if (!isHostName(value)) {
                    return "option '--http-host' takes a host name (letters, digits, '-' and "
                           "'.'), not " +
                           quoted(value);
                }
                result.serve.httpHosts.emplace_back(value);
                return "";
            case kMaxClients: {
                int n = 0;
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), n);
                // The whole value must be a number: "8x" stops early, "+8" is not read at all, and
                // one too large for int sets the error. Zero and negative numbers fail the last
                // test.
                if (error != std::errc() || end != value.data() + value.size() || n < 1) {
                    return "option '--max-clients' takes a number from 1 up, not " + quoted(value);
                }
                result.serve.maxClients = n;
                return "";
            }
            case kTune:
                // Kept as text for now: the check needs the range, and --range may come later on
                // the line.
                tune = value;
                return "";
            case kMode: {
                const std::optional<ReceiverMode> mode = modeOfWord(value);
                if (!mode) {
                    return "option '--mode' takes " + modeWords() + ", not " + quoted(value);
                }
                // Both forms are kept: the mode for a start setting, the word for withScan() to
                // hand to a search.
                result.serve.mode = mode;
                modeWord = value;
                return "";
            }
            case kVerbose:
                result.verbose = true;
                return "";
            case kScan:
                if (value.empty()) {
                    return "option '--scan' needs a channel list";
                }
                result.serve.scan.listPath = value;
                return "";
            default:
                // What is not serve's own goes to the scan's options. --squelch-line is noted
                // because it also counts without a scan, where it supplies the squelch for
                // get_dcd.
                squelchGiven = squelchGiven || c == kScanSquelchLine;
                return takeScanOption(c, value, reader, result.serve.scan);
        }
    };
    // serve's one addition to the shared words: a TCP port given as the serial port.
    reader.hintForPort([](std::string_view value) {
        return ": the serial port, as at the port question; the TCP port goes in '--listen', "
               "for example '--listen " +
               std::string(value) + "'";
    });
    // On false, the result goes back with the shared arguments as the reader left them, and none
    // of the checks below run.
    if (!reader.read(line.words, result.arguments, own)) {
        return result;
    }
    // The order of this chain matters. checkScanExtras() dereferences the range, so its absence is
    // refused earlier, and withScan() sets serve.scans, which the branches after it read.
    if (!reader.rest().empty()) {
        result.arguments = misuse("extra operand " + quoted(reader.rest().front()));
    } else if (result.arguments.port == 0) {
        result.arguments = misuse("serve needs '--port 1' or '--port 2'");
    } else if (!result.arguments.range) {
        // Asked for as the range menu asks: a forgotten --range 2 would tune every client 60 MHz
        // off.
        result.arguments = misuse("serve needs '--range 1', '--range 2' or '--range 3'");
    } else if (const std::string error = withScan(result.serve, tune.has_value(), modeWord);
               !error.empty()) {
        result.arguments = misuse(error);
    } else if (const std::string extrasError =
                   result.serve.scans
                       ? checkScanExtras(result.serve.scan.extras, *result.arguments.range,
                                         result.serve.scan.search)
                       : "";
               !extrasError.empty()) {
        result.arguments = misuse(extrasError);
    } else if ((result.serve.scans || squelchGiven) &&
               result.serve.scan.squelchLine != SquelchLine::None) {
        // With SquelchLine::None this is not reached and squelchLine stays empty, which is how "no
        // squelch" is told apart from a line to read.
        result.serve.squelchLine = result.serve.scan.squelchLine;
    }
    // This runs after the chain because the range must be known to be present. A misuse found
    // above is kept and not overwritten by one about --tune.
    if (result.arguments.action == Action::Run && tune) {
        const CheckedFrequency checked = checkFrequency(*result.arguments.range, *tune);
        if (!checked.hz) {
            result.arguments =
                misuse("option '--tune' " + escapedForMessage(*tune) + ": " + checked.error);
        } else {
            result.serve.tuneHz = checked.hz;
        }
    }
    return result;
}

}  // namespace frg
