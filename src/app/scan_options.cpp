/*
 * Turns the words from "scan" on into a ScanArguments, and holds the small rules about the squelch
 * input that go with them. parseScanArguments hands a copy of the words to readScanOptions, which
 * either settles the answer itself (help, version, misuse) or leaves optind at the first operand;
 * withChannels then checks what is still needed and takes the channel list from there. Misuse
 * travels back as a returned value, not as an exception. The reading runs on getopt_long's global
 * variables, so it must not overlap with another such reading. The names of the squelch lines sit
 * in one table that serves both the option and squelchLineName.
 */
#include "app/scan_options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

#include "app/option_messages.h"

namespace frg {
namespace {

// The values start at 256, above the character codes, so that none can be mistaken for the 'h',
// ':' or '?' that getopt_long also returns.
enum ScanOption : int {
    kCom1 = 256,
    kCom2,
    kNoHandshake,
    kHelp,
    kVersion,
    kPort,
    kRange,
    kSearch,
    kMode,
    kSquelchLine,
    kSquelchOpen,
    kSettle,
    kResume,
    kDwell,
    kPasses,
    kLog,
};

// The null third member makes getopt_long return the fourth as its result. The row of zeros marks
// the end of the table and has to stay last.
constexpr option kScanOptions[] = {
    {"com1", required_argument, nullptr, kCom1},
    {"com2", required_argument, nullptr, kCom2},
    {"no-handshake", no_argument, nullptr, kNoHandshake},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"port", required_argument, nullptr, kPort},
    {"range", required_argument, nullptr, kRange},
    {"search", required_argument, nullptr, kSearch},
    {"mode", required_argument, nullptr, kMode},
    {"squelch-line", required_argument, nullptr, kSquelchLine},
    {"squelch-open", required_argument, nullptr, kSquelchOpen},
    {"settle", required_argument, nullptr, kSettle},
    {"resume", required_argument, nullptr, kResume},
    {"dwell", required_argument, nullptr, kDwell},
    {"passes", required_argument, nullptr, kPasses},
    {"log", required_argument, nullptr, kLog},
    {nullptr, 0, nullptr, 0},
};

// "+" stops the reading at the first word that is not an option, which leaves the operands in
// place behind optind. ":" makes a missing value come back as ':' and not as '?', so that the two
// can be told apart.
constexpr const char* kShortOptions = "+:h";

struct LineName {
    SquelchLine line;
    const char* name;
};
// Read in both directions, from word to line and from line to word. A new SquelchLine without a
// row here would be refused as an option and be named "?"; the list in the misuse text of
// --squelch-line is written out separately.
constexpr LineName kLineNames[] = {{SquelchLine::Dcd, "dcd"},
                                   {SquelchLine::Cts, "cts"},
                                   {SquelchLine::Dsr, "dsr"},
                                   {SquelchLine::Ri, "ri"},
                                   {SquelchLine::None, "none"}};

// Starts from an empty result, so options taken before the error do not reach the caller.
ScanArguments scanMisuse(const std::string& line) {
    ScanArguments result;
    result.arguments = misuse(line);
    return result;
}

// A whole number from `lowest` to `highest`; nothing for anything else.
std::optional<int> numberIn(std::string_view text, int lowest, int highest) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no leading blanks and takes no plus sign. "30ms" parses as 30 but stops at
    // the "m", so the end test refuses it; a number too large for int comes back as an error. In
    // both cases nothing is returned, not a clipped value.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

// Takes the value of a value-taking option into `result`: "", or the misuse line for a value
// the option does not take.
std::string takeValue(int option, std::string_view value, ScanArguments& result) {
    Arguments& a = result.arguments;
    ScanOptions& scan = result.scan;
    const auto bad = [&](const std::string& takes) {
        return "option " + quoted(longName(kScanOptions, option)) + " takes " + takes + ", not " +
               quoted(value);
    };
    // Writes to `into` after a successful check, so a refused value leaves the default standing.
    const auto milliseconds = [&](int lowest, int highest, Milliseconds& into) {
        const std::optional<int> n = numberIn(value, lowest, highest);
        if (n) {
            into = Milliseconds(*n);
        }
        return n.has_value();
    };
    switch (option) {
        case kCom1:
        case kCom2:
            if (value.empty()) {
                return "option " + quoted(longName(kScanOptions, option)) + " needs a device path";
            }
            (option == kCom1 ? a.com1 : a.com2) = value;
            break;
        case kPort: {
            const std::optional<int> port = portOfWord(value);
            if (!port) {
                return bad("1 or 2");
            }
            a.port = *port;
            break;
        }
        case kRange:
            // The field is overwritten before the test. That does no harm on a refused word, since
            // the caller then answers with scanMisuse and drops this result.
            a.range = rangeOfWord(value);
            if (!a.range) {
                return bad("1, 2 or 3");
            }
            break;
        case kSquelchLine: {
            bool known = false;
            for (const LineName& n : kLineNames) {
                if (value == n.name) {
                    scan.squelchLine = n.line;
                    known = true;
                }
            }
            if (!known) {
                return bad("dcd, cts, dsr, ri or none");
            }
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
            // Starts at 1, while --settle and --resume accept 0.
            if (!milliseconds(1, 3'600'000, scan.dwell)) {
                return bad("milliseconds from 1 to 3600000");
            }
            break;
        case kPasses: {
            // 0 is refused here because ScanOptions uses passes == 0 for a scan without a limit;
            // leaving the option out is the way to ask for that.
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
    // An empty string means the value was accepted; readScanOptions treats other text as the
    // misuse line.
    return "";
}

// Reads the options from words[1] on into `result` until the first word that is not one.
// Answers the whole answer when an option decides it (help, version, misuse), else nothing,
// with optind at that first word; `modeGiven` tells whether --mode came.
std::optional<ScanArguments> readScanOptions(std::vector<std::string>& words, ScanArguments& result,
                                             bool& modeGiven) {
    // The pointers lead into the strings' own buffers, so `words` must not grow, shrink or be
    // reassigned while getopt_long is using them. The closing null ends the array as in a real
    // argv and is not counted in argc.
    std::vector<char*> pointers;
    for (std::string& w : words) {
        pointers.push_back(w.data());
    }
    pointers.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    optind = 0;  // glibc: start afresh, as for a new program
    opterr = 0;  // the messages are ours
    for (;;) {
        const int c = getopt_long(argc, pointers.data(), kShortOptions, kScanOptions, nullptr);
        if (c == -1) {
            return std::nullopt;
        }
        // optarg is null after an option without a value, and a string_view must not be made from
        // null.
        const std::string_view value = optarg != nullptr ? optarg : "";
        switch (c) {
            case kNoHandshake:
                result.arguments.noHandshake = true;
                break;
            case kSearch:
                // FROM is the option's argument; TO and STEP are the two words after it.
                if (optind + 1 >= argc) {
                    return scanMisuse("option '--search' takes FROM TO STEP (in MHz)");
                }
                result.scan.search = true;
                result.scan.searchFrom = value;
                result.scan.searchTo = words[static_cast<std::size_t>(optind)];
                result.scan.searchStep = words[static_cast<std::size_t>(optind) + 1];
                // Steps over TO and STEP. Otherwise the next call would meet TO, take it for the
                // first operand and end the reading, leaving later options unread.
                optind += 2;
                break;
            case kMode:
                result.scan.mode = value;
                // Kept apart from the text, so that --mode with an empty value still counts as
                // given.
                modeGiven = true;
                break;
            case 'h':
            case kHelp:
                result.arguments.action = Action::Help;
                // Returns at once: words after --help are not read, and a missing --port or
                // --range is not complained about. A misuse earlier in the line has already been
                // answered by then.
                return result;
            case kVersion:
                result.arguments.action = Action::Version;
                return result;
            // ':' stands for an option whose value is missing, '?' for one that getopt_long could
            // not match.
            case ':':
            case '?':
                // Unlike the program's and serve's, an ambiguous abbreviation is told as
                // unrecognized.
                return scanMisuse(optionErrorLine(c, kScanOptions,
                                                  words[static_cast<std::size_t>(optind - 1)],
                                                  Abbreviations::Untold));
            default:
                if (const std::string line = takeValue(c, value, result); !line.empty()) {
                    return scanMisuse(line);
                }
                break;
        }
    }
}

// The options every scan needs, and its channels: a channel list (the one word after the
// options) or a search with its mode, never both.
ScanArguments withChannels(ScanArguments result, bool modeGiven,
                           const std::vector<std::string>& rest) {
    // 0 means that no port was given, neither before "scan" nor after it. The order of these tests
    // settles which complaint comes first when several things are missing.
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
    // With two or more words left over, the first would be the list, so the message names the
    // second.
    if (rest.size() != 1) {
        return scanMisuse(rest.empty() ? "scan needs a channel list or '--search FROM TO STEP'"
                                       : "extra operand " + quoted(rest[1]));
    }
    result.scan.listPath = rest[0];
    return result;
}

}  // namespace

// "?" is the answer for a value that has no row in the table.
const char* squelchLineName(SquelchLine line) {
    for (const LineName& n : kLineNames) {
        if (n.line == line) {
            return n.name;
        }
    }
    return "?";
}

// Starts from the program's own arguments, so options given before "scan" hold unless they are
// repeated after it.
ScanArguments parseScanArguments(const Arguments& program) {
    // getopt_long wants writable words; with "+" it never reorders them, but works on a copy.
    std::vector<std::string> words = program.scanWords;
    ScanArguments result;
    result.arguments = program;
    // Set before the options are read, because --help and --version replace it.
    result.arguments.action = Action::Scan;
    bool modeGiven = false;
    if (std::optional<ScanArguments> answer = readScanOptions(words, result, modeGiven)) {
        return *answer;
    }
    // Reads optind right after readScanOptions, before another getopt_long call can move it; the
    // words from there to the end are the operands.
    return withChannels(std::move(result), modeGiven,
                        std::vector<std::string>(words.begin() + optind, words.end()));
}

std::string squelchLineError(SquelchLine line, Handshake handshake) {
    if (handshake == Handshake::Hardware &&
        (line == SquelchLine::Cts || line == SquelchLine::Dsr)) {
        return std::string("--squelch-line ") + squelchLineName(line) +
               ": CTS and DSR gate sending while the handshake is on; use DCD or RI, or "
               "'--no-handshake'";
    }
    return "";
}

// Reads the chosen input, then compares its state with the polarity. With Negated, an input that
// is not asserted gives false == false, so the squelch counts as open; an asserted one gives true
// == false, so closed.
bool isSquelchOpen(const ModemInputs& inputs, SquelchLine line, SquelchOpen polarity) {
    bool asserted = false;
    switch (line) {
        case SquelchLine::Dcd:
            asserted = inputs.dcd;
            break;
        case SquelchLine::Cts:
            asserted = inputs.cts;
            break;
        case SquelchLine::Dsr:
            asserted = inputs.dsr;
            break;
        case SquelchLine::Ri:
            asserted = inputs.ri;
            break;
        // Returns before the polarity is applied; otherwise Negated would make a line that does
        // not exist read as open.
        case SquelchLine::None:
            return false;
    }
    return asserted == (polarity == SquelchOpen::Asserted);
}

// The defaults 30, 2000 and 200 repeat the initial values in ScanOptions as plain text, so a
// change there has to be made here too.
std::string scanUsageText() {
    return "scan, for scanning from the computer: tunes each channel in turn and stays on a\n"
           "busy one while the receiver's squelch output, wired to a modem-status input,\n"
           "says it is open; activity to standard output, one line per busy period.\n"
           "  CHANNELS         a channel list: FREQUENCY MODE [skip] [NAME...] a line, or a\n"
           "                   CHIRP CSV export\n"
           "  --search FROM TO STEP  step across a band instead (MHz), with --mode\n"
           "  --mode WORD      the mode of a search's channels, as for send\n"
           "  --port 1|2, --range 1|2|3  as for send (every range tunes in 100 Hz steps)\n"
           "  --squelch-line dcd|cts|dsr|ri|none  the input (default dcd); cts and dsr only\n"
           "                   with --no-handshake; none sweeps without stopping\n"
           "  --squelch-open asserted|negated  how an open squelch shows (default asserted)\n"
           "  --settle MS      after the command has left the line (default 30)\n"
           "  --resume MS      after a busy channel has gone quiet (default 2000)\n"
           "  --dwell MS       on each channel with --squelch-line none (default 200)\n"
           "  --passes N       end after N passes (default: until q or Ctrl+C)\n"
           "  --log FILE       activity to FILE instead of standard output\n"
           "  keys (when standard error is a terminal): space holds and resumes, l locks the\n"
           "  channel out, q or Ctrl+C ends\n";
}

}  // namespace frg
