/*
 * Reads the options of "serve" on top of the arguments it is handed, and supplies the matching
 * help text. The loop in parseServeArguments checks values that stand on their own; what depends
 * on several options, namely the required port and range and the starting frequency, is checked
 * after it. Errors come back as the result of misuse(), which is given just the message, so a
 * partly filled result is dropped. Like other getopt_long readers, it uses global state and must
 * not overlap with another one.
 */
#include "app/serve_options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

#include "app/arguments.h"
#include "app/option_messages.h"
#include "app/send.h"
#include "base/message_text.h"
#include "tuning/tuning_limits.h"

namespace frg {
namespace {

// Starting at 256 keeps these values clear of the character codes getopt_long returns, such as
// 'h', ':' and '?'.
enum ServeOption : int {
    kCom1 = 256,
    kCom2,
    kNoHandshake,
    kHelp,
    kVersion,
    kPort,
    kRange,
    kListen,
    kMaxClients,
    kTune,
    kMode,
    kVerbose
};

// getopt_long also takes unambiguous beginnings of these names: "--max 4" is read as
// --max-clients, while "--m" could also be --mode and is refused. A new name can therefore make an
// abbreviation ambiguous that worked before.
constexpr option kServeOptions[] = {
    {"com1", required_argument, nullptr, kCom1},
    {"com2", required_argument, nullptr, kCom2},
    {"no-handshake", no_argument, nullptr, kNoHandshake},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"port", required_argument, nullptr, kPort},
    {"range", required_argument, nullptr, kRange},
    {"listen", required_argument, nullptr, kListen},
    {"max-clients", required_argument, nullptr, kMaxClients},
    {"tune", required_argument, nullptr, kTune},
    {"mode", required_argument, nullptr, kMode},
    {"verbose", no_argument, nullptr, kVerbose},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

Arguments parseServeArguments(int argc, char* const* args, Arguments result) {
    result.action = Action::Serve;
    // Held as text until the loop is over, because --range may follow --tune and the check needs
    // the range.
    std::optional<std::string> tune;
    // getopt_long keeps its position in globals left over from earlier use; with glibc, 0 resets
    // that position fully for this array. Clearing opterr stops it from printing messages of its
    // own.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, args, "+:h", kServeOptions, nullptr);
        if (c == -1) {
            break;
        }
        // Guards against the null optarg of options without a value.
        const std::string_view value = optarg != nullptr ? optarg : "";
        switch (c) {
            case kCom1:
            case kCom2:
                // "--com1=" passes getopt_long with an empty value, so it has to be caught here.
                if (value.empty()) {
                    return misuse("option " + quoted(longName(kServeOptions, c)) +
                                  " needs a device path");
                }
                (c == kCom1 ? result.com1 : result.com2) = value;
                break;
            case kNoHandshake:
                result.noHandshake = true;
                break;
            case kPort: {
                const std::optional<int> port = portOfWord(value);
                // A word that was meant as the TCP port ends up here: "--port 4532" is answered
                // with the suggestion "--listen 4532".
                if (!port) {
                    return misuse("option '--port' takes 1 or 2, not " + quoted(value) +
                                  ": the serial port, as at the port question; the TCP port "
                                  "goes in '--listen', for example '--listen " +
                                  std::string(value) + "'");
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
            case kListen:
                // Tests just for emptiness; the form of the address and port is not looked at
                // here.
                if (value.empty()) {
                    return misuse("option '--listen' needs [ADDRESS:]PORT");
                }
                result.serve.listen = value;
                break;
            case kMaxClients: {
                int n = 0;
                const auto [end, error] =
                    std::from_chars(value.data(), value.data() + value.size(), n);
                // An empty value is already an error to from_chars, "4x" stops before the end, a
                // number too large for int is reported as out of range, and 0 falls to the last
                // test.
                if (error != std::errc() || end != value.data() + value.size() || n < 1) {
                    return misuse("option '--max-clients' takes a number from 1 up, not " +
                                  quoted(value));
                }
                result.serve.maxClients = n;
                break;
            }
            case kTune:
                // Overwrites an earlier --tune, so the last one counts and the others are not
                // checked.
                tune = value;
                break;
            case kMode: {
                const std::optional<ReceiverMode> mode = modeOfWord(value);
                if (!mode) {
                    return misuse("option '--mode' takes " + modeWords() + ", not " +
                                  quoted(value));
                }
                result.serve.mode = mode;
                break;
            }
            case kVerbose:
                result.verbose = true;
                break;
            case 'h':
            case kHelp:
                // Returns before the tests below, so help and version need neither --port nor
                // --range.
                result.action = Action::Help;
                return result;
            case kVersion:
                result.action = Action::Version;
                return result;
            default:
                return misuse(optionErrorLine(c, kServeOptions, args[optind - 1]));
        }
    }
    // The reading stops at the first word that is not an option, and serve takes no operands, so a
    // word left over is an error.
    if (optind < argc) {
        return misuse("extra operand " + quoted(args[optind]));
    }
    // 0 means no port, neither among serve's options nor in the arguments passed in.
    if (result.port == 0) {
        return misuse("serve needs '--port 1' or '--port 2'");
    }
    // Asked for as the range menu asks: a forgotten --range 2 would tune every client 60 MHz off.
    if (!result.range) {
        return misuse("serve needs '--range 1', '--range 2' or '--range 3'");
    }
    if (tune) {
        // The range can be dereferenced because the test above has returned when it is empty.
        // Without --tune, tuneHz keeps the value it came with.
        const CheckedFrequency checked = checkFrequency(*result.range, *tune);
        if (!checked.hz) {
            return misuse("option '--tune' " + escapedForMessage(*tune) + ": " + checked.error);
        }
        result.serve.tuneHz = checked.hz;
    }
    return result;
}

// The defaults are spelled out in the text, so a change to one of them has to be repeated here.
std::string serveUsageText() {
    return "serve, for other radio programs: takes the network rig-control protocol (as the\n"
           "common rig-control daemon speaks it, on TCP) and tunes the receiver for them.\n"
           "  --port 1|2          the serial port, as at the port question (needed)\n"
           "  --range 1|2|3       the frequency range (needed); clients give the signal's\n"
           "                      frequency in Hz, the converter's translation is applied\n"
           "  --listen [ADDR:]PORT  where to listen (default 127.0.0.1:4532; IPv6 in\n"
           "                      brackets, [::1]:4532); another than a loopback address\n"
           "                      lets anyone who reaches it tune the receiver\n"
           "  --max-clients N     clients at once (default 64)\n"
           "  --tune MHZ          tune to this frequency at the start, so that clients that\n"
           "                      read the frequency first get an answer\n"
           "  --mode WORD         set this mode at the start (the words of send's mode)\n"
           "  --verbose           log connections, requests, replies and bytes sent\n";
}

}  // namespace frg
