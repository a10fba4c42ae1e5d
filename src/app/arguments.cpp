/*
 * Turns the command line and the environment into the values a run needs, and prints the answers
 * that need no run. parseArguments reads the options up to the first plain word, takes that word
 * as the subcommand, and for ports and send reads a second round of options after it into the same
 * Arguments. runSettingsOf then lays those options over the environment, and answerWithoutRunning
 * prints help, version or misuse and gives the exit status. The two rounds share getopt's global
 * optind, so its value must be used or saved before the next round resets it.
 */
#include "app/arguments.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "app/option_messages.h"
#include "app/scan_options.h"
#include "base/message_text.h"
#include "base/version.h"

namespace frg {
namespace {

// getopt_long's answers for the long options without a short form.
// Above every character, so that optopt tells them from short options.
enum LongOption : int {
    // The later enumerators count up from here, so none can equal 'h', '?' or ':', which
    // getopt_long returns through the same int.
    kCom1 = 256,
    kCom2,
    kNoHandshake,
    kHelp,
    kVersion,
    kPort,
    kRange,
    kDryRun,
    kVerbose
};

// The program's options, then those only send takes, which say what to send and where.
constexpr std::array<option, 5> kProgramOptions = {{
    {"com1", required_argument, nullptr, kCom1},
    {"com2", required_argument, nullptr, kCom2},
    {"no-handshake", no_argument, nullptr, kNoHandshake},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
}};
// Kept out of the program's table, so --port before the word send is an unknown option. The joined
// table also changes which abbreviations work: --ver means --version before send, but is ambiguous
// after it, where --verbose matches too.
constexpr std::array<option, 4> kSendOnlyOptions = {{
    {"port", required_argument, nullptr, kPort},
    {"range", required_argument, nullptr, kRange},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"verbose", no_argument, nullptr, kVerbose},
}};

// The lists joined and ended by the all-zero row getopt_long looks for.
template <std::size_t... N>
constexpr auto optionTable(const std::array<option, N>&... lists) {
    // The extra 1 is the closing row: 5 + 1 = 6 rows for the program's table, 5 + 4 + 1 = 10 for
    // send's. The braces zero the whole table, so the row no list fills stays the terminator.
    std::array<option, (N + ... + 1)> table{};
    std::size_t at = 0;
    ((std::copy(lists.begin(), lists.end(), table.begin() + at), at += N), ...);
    return table;
}
constexpr auto kLongOptions = optionTable(kProgramOptions);
constexpr auto kSendOptions = optionTable(kProgramOptions, kSendOnlyOptions);

// "+": the first word that is not an option ends the options, as a subcommand would.
// ":": a missing argument answers ':' rather than '?'.
constexpr const char* kShortOptions = "+:h";

// Reads options from args[1] on into `result` until the first word that is not one. Answers
// the whole answer when an option decides it (help, version, misuse), else nothing, with optind
// at that first word.
std::optional<Arguments> readOptions(int argc, char* const* args, const option* options,
                                     Arguments& result) {
    // Needed because the second round passes a different array: getopt would otherwise go on from
    // its place in the first. Scanning starts at args[1], so args[0] is skipped, be it the
    // program's name or the subcommand.
    optind = 0;  // glibc: start afresh, as for a new program
    opterr = 0;  // the messages are ours
    for (;;) {
        // Gives -1 at the first plain word, after "--", or at the end of the words; in each case
        // optind is the index of the first word not consumed.
        const int c = getopt_long(argc, args, kShortOptions, options, nullptr);
        if (c == -1) {
            return std::nullopt;
        }
        // optarg is null for options without an argument, and a string_view must not be built from
        // null. The view points into the caller's words, so what is to be kept is copied into
        // `result`.
        const std::string_view value = optarg != nullptr ? optarg : "";
        switch (c) {
            case kCom1:
            case kCom2:
                // --com1= and --com1 "" both arrive here with an empty value; getopt only reports
                // an argument that is absent altogether.
                if (value.empty()) {
                    return misuse("option " + quoted(longName(options, c)) +
                                  " needs a device path");
                }
                (c == kCom1 ? result.com1 : result.com2) = value;
                break;
            case kNoHandshake:
                result.noHandshake = true;
                break;
            case kPort: {
                const std::optional<int> port = portOfWord(value);
                if (!port) {
                    return misuse("option '--port' takes 1 or 2, not " + quoted(value));
                }
                result.port = *port;
                break;
            }
            case kRange:
                result.range = rangeOfWord(value);
                if (!result.range) {
                    return misuse("option '--range' takes 1, 2 or 3, not " + quoted(value));
                }
                break;
            case kDryRun:
                result.dryRun = true;
                break;
            case kVerbose:
                result.verbose = true;
                break;
            case 'h':
            case kHelp:
                result.action = Action::Help;
                // Returning at once means later words are never looked at: --help --bogus shows
                // the help, while --bogus --help is misuse.
                return result;
            case kVersion:
                result.action = Action::Version;
                return result;
            // Both '?' (unknown, ambiguous, or an argument where none is taken) and ':' (argument
            // missing) end up here, and `c` tells the message which it was.
            default:
                return misuse(optionErrorLine(c, options, args[optind - 1]));
        }
    }
}

std::string versionText() {
    return versionNotice("frg9600");
}

}  // namespace

Arguments parseArguments(int argc, const char* const* argv) {
    // getopt_long wants writable words; with "+" it never reorders them, but works on a copy.
    std::vector<std::string> words(argv, argv + argc);
    // These point into the strings of `words`, which must therefore not be changed or resized
    // while getopt or a subcommand's reader uses them. The closing null makes the array look like
    // a real argv.
    std::vector<char*> pointers;
    for (std::string& w : words) {
        pointers.push_back(w.data());
    }
    pointers.push_back(nullptr);
    char* const* args = pointers.data();

    Arguments result;
    // An engaged answer is final. Otherwise the options read so far stay in `result`, and the
    // subcommand's round adds to them or overrides them.
    if (std::optional<Arguments> answer = readOptions(argc, args, kLongOptions.data(), result)) {
        return *answer;
    }
    // No subcommand: the action keeps its default, Run.
    if (optind >= argc) {
        return result;
    }
    // Saved now because the next readOptions resets optind and counts from the subcommand instead
    // of from the program's name.
    const int command = optind;
    if (words[static_cast<std::size_t>(command)] == "ports") {
        // The program's own options still count after it, as after send.
        result.action = Action::Ports;
        if (std::optional<Arguments> answer =
                readOptions(argc - command, args + command, kLongOptions.data(), result)) {
            return *answer;
        }
        // For "frg9600 --no-handshake ports x", command is 2 and optind comes back as 1, so index
        // 3 is below argc 4 and "x" is refused.
        if (command + optind < argc) {
            return misuse("extra operand " +
                          quoted(words[static_cast<std::size_t>(command + optind)]));
        }
        return result;
    }
    if (words[static_cast<std::size_t>(command)] == "serve") {
        // The options given before serve travel along in `result`, and "serve" itself stands as
        // args[0].
        return parseServeArguments(argc - command, args + command, result);
    }
    if (words[static_cast<std::size_t>(command)] == "scan") {
        result.action = Action::Scan;
        // The words are copied unchecked, with "scan" itself as the first, so mistakes in them are
        // not reported here.
        result.scanWords.assign(words.begin() + command, words.end());
        return result;
    }
    if (const std::string& word = words[static_cast<std::size_t>(command)]; word != "send") {
        // A path is most likely the device of port 1, given without its option.
        return misuse("extra operand " + quoted(word) +
                      (word.starts_with('/') ? "; use --com1 " + escapedForMessage(word) : ""));
    }
    // send's own options, read as if "send" were the program's name.
    result.action = Action::Send;
    if (std::optional<Arguments> answer =
            readOptions(argc - command, args + command, kSendOptions.data(), result)) {
        return *answer;
    }
    // optind is relative to "send", so the sum gives the index in `words`. In "frg9600 --com1
    // /dev/x send --port 1 --range 2 tune 14.2", command is 3 and optind 5, so the commands start
    // at index 8, "tune". With no command words the list is empty.
    result.commandWords.assign(words.begin() + command + optind, words.end());
    if (result.port == 0 && !result.dryRun) {
        return misuse("send needs '--port 1' or '--port 2' (or '--dry-run')");
    }
    // No default: a forgotten range would tune the receiver to the wrong frequency unnoticed.
    if (!result.range) {
        return misuse("send needs '--range 1', '--range 2' or '--range 3'");
    }
    return result;
}

// Check `error` before using the rest: an empty device variable returns before the ports are
// filled in, and a bad handshake word leaves the handshake at Hardware.
RunSettings runSettingsOf(const Arguments& arguments, const EnvironmentLookup& environment) {
    RunSettings settings;
    // An empty device is refused as the empty --com1= is, rather than taken for the default.
    const auto empty = [&](const char* variable, const std::optional<std::string>& option) {
        const char* value = environment(variable);
        // An unset variable (null) is fine and leaves the default; only one set to nothing counts
        // as empty, and the matching option makes even that harmless.
        return !option && value != nullptr && *value == '\0';
    };
    for (const char* variable : {"FRG9600_COM1", "FRG9600_COM2"}) {
        // The string_view makes this compare the text; two plain char pointers would compare
        // addresses.
        if (empty(variable,
                  variable == std::string_view("FRG9600_COM1") ? arguments.com1 : arguments.com2)) {
            settings.error = std::string("frg9600: ") + variable +
                             " is empty; set it to a device path\nTry 'frg9600 --help'.\n";
            return settings;
        }
    }
    // Must come before the two options below, which overwrite its paths.
    settings.ports = portPathsFromEnvironment(environment);
    if (arguments.com1) {
        settings.ports.com1 = *arguments.com1;
    }
    if (arguments.com2) {
        settings.ports.com2 = *arguments.com2;
    }
    if (arguments.noHandshake) {
        settings.handshake = Handshake::None;
        // Leaves before FRG9600_HANDSHAKE is read, so a misspelt value there does not matter when
        // --no-handshake is given.
        return settings;
    }
    const char* handshake = environment("FRG9600_HANDSHAKE");
    const std::string_view value = handshake == nullptr ? "" : handshake;
    if (value == "none") {
        settings.handshake = Handshake::None;
    } else if (!value.empty() && value != "hardware") {
        settings.error = "frg9600: FRG9600_HANDSHAKE is " + quoted(value) +
                         "; use 'none' or 'hardware'\nTry 'frg9600 --help'.\n";
    }
    return settings;
}

// Misuse leaves `out` open and untouched; the other path always closes it, so the caller must not
// write to `out` afterwards. Whatever is neither Misuse nor Help prints the version.
int answerWithoutRunning(const Arguments& arguments, std::FILE* out, std::FILE* err) {
    if (arguments.action == Action::Misuse) {
        std::fputs(arguments.error.c_str(), err);
        return 2;
    }
    const std::string text = arguments.action == Action::Help ? usageText() : versionText();
    // Cleared so that an error left by some earlier call is not reported as the reason for this
    // one.
    errno = 0;
    // fputs may only fill the buffer; the flush is what brings out a full disk or a closed pipe.
    bool written = std::fputs(text.c_str(), out) >= 0 && std::fflush(out) == 0;
    // Saved before the calls below can change errno.
    int error = errno;
    written = written && std::ferror(out) == 0;
    // The stream is closed even after a failed write, but the close's errno is taken only if all
    // went well until then, so the first cause is the one reported.
    if (std::fclose(out) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        // Without a known errno the line ends at "write error", rather than adding strerror's text
        // for 0.
        std::fprintf(err, "frg9600: write error%s%s\n", error != 0 ? ": " : "",
                     error != 0 ? std::strerror(error) : "");
        return 1;
    }
    return 0;
}

// The text repeats rules enforced elsewhere, such as send's need for --port and --range in
// parseArguments and status 2 in answerWithoutRunning, so a change there has to be made here too.
std::string usageText() {
    return "Usage: frg9600 [OPTION]...\n"
           "  or:  frg9600 [OPTION]... send [--port 1|2] --range 1|2|3 [--dry-run] [--verbose]\n"
           "                              [COMMAND]...\n"
           "  or:  frg9600 ports\n"
           "  or:  frg9600 [OPTION]... serve --port 1|2 [--range 1|2|3] [--listen [ADDR:]PORT]\n"
           "                              [--max-clients N] [--tune MHZ] [--mode WORD]\n"
           "                              [--verbose]\n"
           "  or:  frg9600 [OPTION]... scan --port 1|2 [SCAN OPTION]... CHANNELS\n"
           "  or:  frg9600 [OPTION]... scan --port 1|2 [SCAN OPTION]...\n"
           "                              --search FROM TO STEP --mode WORD\n"
           "Remote control of an FRG-9600 receiver over a serial port.\n"
           "\n"
           "The program asks for the port (1 or 2) and the frequency range, then shows the\n"
           "control screen: U L A F N W set the mode, E enters a frequency, Q quits.\n"
           "Ctrl+C ends the program at once, Ctrl+Z suspends it.\n"
           "\n"
           "send, for scripts: sends the commands to the receiver without a screen, in order,\n"
           "or with no COMMAND one command per line from standard input ('#' starts a comment).\n"
           "  mode usb|lsb|am-wide|am-narrow|fm-wide|fm-narrow\n"
           "  tune FREQUENCY   in MHz, as typed in the range's frequency entry (range 2 and 3\n"
           "                   through their converters), for example tune 14.2345\n"
           "  --port 1|2       the port, as at the port question (needed unless --dry-run)\n"
           "  --range 1|2|3    the frequency range, as at the range menu (needed)\n"
           "  --dry-run        open nothing; print each command's bytes and meaning\n"
           "  --verbose        print the same while sending\n"
           "\n" +
           serveUsageText() + "\n" + scanUsageText() +
           "\n"
           "ports: lists the serial ports, one per line: each /dev/serial/by-id name with\n"
           "its device, the ttyACM and ttyUSB adapters with their names, the ttyS ports\n"
           "that have a UART; for each whether you may open it (else the group to join),\n"
           "whether it is in use and by whom, and whether it is the system console. Opens\n"
           "none of them.\n"
           "\n"
           "Options:\n"
           "  --com1 PATH     device for port 1, instead of $FRG9600_COM1\n"
           "  --com2 PATH     device for port 2, instead of $FRG9600_COM2\n"
           "  --no-handshake  for interfaces wired without DSR and CTS: wait for neither,\n"
           "                  no hardware flow control (DTR and RTS are still raised)\n"
           "  -h, --help      show this help and exit\n"
           "  --version       show the version and exit\n"
           "\n"
           "Environment:\n"
           "  FRG9600_COM1       device for port 1 (default /dev/ttyS0)\n"
           "  FRG9600_COM2       device for port 2 (default /dev/ttyS1)\n"
           "  FRG9600_HANDSHAKE  'none' as --no-handshake, or 'hardware' (the default)\n"
           "  FRG9600_LOCK_DIR   folder of the UUCP lock files (default /run/lock)\n"
           "  TZ                 time zone of the clock line, for example TZ=UTC\n"
           "\n"
           "Exit status: 0 after Q (or once send has sent everything, or scan has ended),\n"
           "1 after a failure,\n"
           "2 for bad arguments or a bad command,\n"
           "128+N after signal N (130 after Ctrl+C).\n";
}

}  // namespace frg
