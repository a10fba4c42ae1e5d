/*
 * Turns the command line into a SimulatorArguments: settings to serve with, a request for help or
 * version, or a misuse with its error text. getopt_long hands over one option at a time and its
 * value is checked at once; the rules between options wait until the loop is done, so the order
 * they were given in doesn't matter there. A misuse, help or version ends the parse on the spot.
 * getopt keeps its state in globals, so two calls must not overlap.
 */
#include "simulator_arguments.h"

#include <getopt.h>

#include <string_view>
#include <vector>

namespace sim {
namespace {

// getopt_long's answers, above every character so that optopt tells them from short options.
enum LongOption : int {
    // One past the largest unsigned char, 255. The others count up from it, and kLink has to stay
    // the lowest, because the parse tests optopt >= kLink to recognize a long option.
    kLink = 256,
    kDevice,
    kBaud,
    kCountFile,
    kBusy,
    kSquelchState,
    kHelp,
    kVersion
};

// With a null flag pointer getopt_long returns the last field as its answer. The null entry ends
// the table for getopt_long, and longName() has to skip it.
constexpr option kOptions[] = {
    {"link", required_argument, nullptr, kLink},
    {"device", required_argument, nullptr, kDevice},
    {"baud", required_argument, nullptr, kBaud},
    {"count-file", required_argument, nullptr, kCountFile},
    {"busy", required_argument, nullptr, kBusy},
    {"squelch-state", required_argument, nullptr, kSquelchState},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// ":": a missing argument answers ':' rather than '?'.
constexpr const char* kShortOptions = ":h";

std::string quoted(std::string_view text) {
    // Appended rather than "'" + std::string(text): GCC 12 sees a false overlap in that
    // (-Wrestrict) at -O3.
    std::string result = "'";
    result += text;
    result += '\'';
    return result;
}

// Looks the value up in kOptions, so a message shows the full name even if the option was
// abbreviated: --dev is reported as '--device'.
std::string longName(int value) {
    for (const option& o : kOptions) {
        if (o.name != nullptr && o.val == value) {
            return std::string("--") + o.name;
        }
    }
    return "--?";
}

// Builds on a fresh SimulatorArguments, so options already read are dropped. The text carries the
// program's name and a final newline, ready to be printed as it is.
SimulatorArguments misuse(const std::string& line) {
    SimulatorArguments a;
    a.ask = SimulatorArguments::Ask::Misuse;
    a.error = "frg9600-sim: " + line + "\nTry 'frg9600-sim --help'.\n";
    return a;
}

}  // namespace

SimulatorArguments simulatorArgumentsOf(int argc, const char* const* argv) {
    // getopt_long wants writable words and may reorder them: it works on a copy, and the words
    // it points at are read through `args`, in its order.
    std::vector<std::string> words(argv, argv + argc);
    // Filled only once words is complete: a vector that grows moves its strings, and pointers
    // taken earlier could dangle.
    std::vector<char*> pointers;
    for (std::string& w : words) {
        pointers.push_back(w.data());
    }
    // Ends the array with a null pointer, as a real argv ends.
    pointers.push_back(nullptr);
    char* const* args = pointers.data();

    SimulatorArguments result;
    optind = 0;  // glibc: start afresh, as for a new program
    opterr = 0;  // the messages are ours
    for (;;) {
        const int c = getopt_long(argc, args, kShortOptions, kOptions, nullptr);
        if (c == -1) {
            break;
        }
        // optarg is null for an option without an argument, and a string_view must not be made
        // from a null pointer. The view points into words, so a value that is kept is copied into
        // result.
        const std::string_view value = optarg != nullptr ? optarg : "";
        switch (c) {
            case kLink:
            case kDevice:
            case kBusy:
            case kSquelchState: {
                std::string& path = c == kLink     ? result.linkPath
                                    : c == kDevice ? result.devicePath
                                    : c == kBusy   ? result.busyPath
                                                   : result.squelchStatePath;
                // An empty field stands for "not given", both in the test for a repeated option
                // and in the rules after the loop, so an empty path can't be accepted as a value.
                if (value.empty()) {
                    return misuse("option " + quoted(longName(c)) + " needs a path");
                }
                if (!path.empty()) {
                    return misuse("option " + quoted(longName(c)) + " given twice");
                }
                path = value;
                break;
            }
            case kBaud: {
                int baud = 0;
                // The limit is tested before each multiplication, so baud never exceeds 1152009
                // and can't overflow. "48x0" reaches 48 and then becomes -1; "1152000" ends as
                // 1152000; an empty value leaves 0. The range check below refuses all three.
                for (const char digit : value) {
                    if (digit < '0' || digit > '9' || baud > 115200) {
                        baud = -1;
                        break;
                    }
                    baud = baud * 10 + (digit - '0');
                }
                // Zero means no rate yet, which works because an accepted rate is at least 50.
                // Tested before the range, so a bad second rate is reported as a repeat.
                if (result.baud != 0) {
                    return misuse("option '--baud' given twice");
                }
                if (baud < 50 || baud > 115200) {
                    return misuse("invalid baud rate " + quoted(value) + " (50 to 115200)");
                }
                result.baud = baud;
                break;
            }
            case kCountFile:
                if (value.empty()) {
                    return misuse("option '--count-file' needs a path");
                }
                if (!result.countFile.empty()) {
                    return misuse("option '--count-file' given twice");
                }
                result.countFile = value;
                break;
            // Returns at once: "--help --baud x" shows the help, while "--baud x --help" is a
            // misuse.
            case 'h':
            case kHelp:
                result.ask = SimulatorArguments::Ask::Help;
                return result;
            case kVersion:
                result.ask = SimulatorArguments::Ask::Version;
                return result;
            // Only long options take an argument, so optopt holds a value from kOptions here and
            // longName() finds it.
            case ':':
                return misuse("option " + quoted(longName(optopt)) + " requires an argument");
            default:
                // optopt tells the '?' answers apart: "--help=x" leaves kHelp in it, "-x" leaves
                // the character 'x', and an unknown long option leaves 0. In the last case optind
                // has already moved past the word, so the message takes the one before it.
                if (optopt >= kLink) {
                    return misuse("option " + quoted(longName(optopt)) +
                                  " doesn't allow an argument");
                }
                if (optopt != 0) {
                    return misuse("invalid option -- " +
                                  quoted(std::string(1, static_cast<char>(optopt))));
                }
                // No two options share a beginning, so an abbreviation is never ambiguous.
                return misuse("unrecognized option " + quoted(args[optind - 1]));
        }
    }
    // optind is now the index of the first word that is no option, in the order of args, which may
    // differ from that of argv. Just that word is named, even if more follow.
    if (optind < argc) {
        return misuse("extra operand " + quoted(args[optind]));
    }
    // From here on the options are checked against each other, and the first broken rule is the
    // one reported.
    if (!result.squelchStatePath.empty() && result.busyPath.empty()) {
        return misuse("option '--squelch-state' needs '--busy'");
    }
    if (!result.linkPath.empty() && !result.devicePath.empty()) {
        return misuse("options '--link' and '--device' exclude each other");
    }
    if (result.baud != 0 && !result.devicePath.empty()) {
        return misuse("options '--baud' and '--device' exclude each other");
    }
    // Together with the rule above, this also keeps '--count-file' from being used with
    // '--device', with or without a rate.
    if (!result.countFile.empty() && result.baud == 0) {
        return misuse("option '--count-file' needs '--baud'");
    }
    return result;
}

// Nothing ties this text to kOptions, so a change to an option there has to be made here by hand
// as well.
std::string simulatorUsageText() {
    return "Usage: frg9600-sim [--link PATH] [--baud RATE [--count-file FILE]]\n"
           "                   [--busy FILE [--squelch-state FILE]]\n"
           "  or:  frg9600-sim --device PATH [--busy FILE [--squelch-state FILE]]\n"
           "A simulated FRG-9600 receiver: prints one line for each command that arrives,\n"
           "until it is stopped (Ctrl+C).\n"
           "\n"
           "  --link PATH    serve a pseudo-terminal of its own, with PATH as a symbolic\n"
           "                 link to it (without --device, a pseudo-terminal is served\n"
           "                 in any case and its path printed)\n"
           "  --device PATH  serve the serial device PATH instead, at 4800 baud 8N2, with\n"
           "                 DTR and RTS raised: a second adapter wired to the one the\n"
           "                 program uses shows the bytes that really leave it\n"
           "  --baud RATE    take the bytes at the pace of a line at RATE baud (11 bit\n"
           "                 times a byte, 4800 for the receiver's line) rather than at\n"
           "                 once, and end each line with when its last byte left (the\n"
           "                 system's monotonic clock, in seconds)\n"
           "  --count-file FILE  with --baud: keep in FILE the count of bytes taken so far,\n"
           "                 and time the bytes from the log of writes a program keeps\n"
           "                 there (the benchmark's transmit-queue preload)\n"
           "  --busy FILE    frequencies that carry a signal, one a line: MHZ, or MHZ FROM\n"
           "                 TO in seconds from the first command; the squelch opens\n"
           "                 10 ms after a tune to one while it is busy, and each change\n"
           "                 is printed (squelch open 145.50000 MHz, squelch closed)\n"
           "  --squelch-state FILE  keep the squelch's state in FILE, \"1\" open, \"0\"\n"
           "                 closed, for a test's stand-in for the modem-status lines\n"
           "  -h, --help     show this help and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "Exit status: 0 when stopped by a signal, 1 when the line cannot be served,\n"
           "2 for bad arguments.\n";
}

}  // namespace sim
