// The command line: GNU-style long options, read by getopt_long, and what they and the
// environment make of the run.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/serve_options.h"
#include "link/handshake.h"
#include "link/receiver_link.h"
#include "tuning/frequency.h"

namespace frg {

enum class Action { Run, Send, Ports, Serve, Scan, Help, Version, Misuse };

struct Arguments {
    Action action = Action::Run;
    std::optional<std::string> com1;  // --com1 PATH
    std::optional<std::string> com2;  // --com2 PATH
    bool noHandshake = false;         // --no-handshake
    // `send` and its own options: --port 1|2, --range 1|2|3, --dry-run, --verbose; the words
    // after them are the commands.
    int port = 0;  // 0: none given
    std::optional<FrequencyRange> range;
    bool dryRun = false;
    bool verbose = false;
    std::vector<std::string> commandWords;
    ServeOptions serve;  // `serve` and its own options
    // `scan`: the words from "scan" on, read by parseScanArguments (scan_options.h).
    std::vector<std::string> scanWords;
    // For Misuse: what to tell on standard error, one line and then "Try 'frg9600 --help'.".
    std::string error;
};

// Reads the options in order: --com1 PATH, --com2 PATH (also --com1=PATH; a later one wins),
// --no-handshake, --help or -h, --version. --help and --version end the reading, so they answer
// whatever follows them; "--" ends the options. The first word that is not an option ends them
// too: "scan" starts the scan subcommand (its words kept for parseScanArguments), "send" the
// send subcommand, whose options (the ones above too, and --port, --range, --dry-run,
// --verbose) end at its first command word; "ports" takes the options above and no word
// after it; any other word is misuse. send needs --port unless it is a dry run, and --range
// always. Misuse: an unknown or
// ambiguous option, a missing or empty PATH, an argument given to an option that takes none, a
// word left over (with a hint where it is a path). A user's word in a message is escaped and cut
// (escapedForMessage). Touches nothing but getopt's own state.
Arguments parseArguments(int argc, const char* const* argv);

// The devices and the handshake of a run: the options win over FRG9600_COM1, FRG9600_COM2 and
// FRG9600_HANDSHAKE ("none" or "hardware"; unset or empty is "hardware"), which win over the
// defaults. `error` is set (with the "Try" line) for another FRG9600_HANDSHAKE, and for an empty
// FRG9600_COM1 or FRG9600_COM2 that no option overrides.
struct RunSettings {
    PortPaths ports;
    Handshake handshake = Handshake::Hardware;
    std::string error;
};
RunSettings runSettingsOf(const Arguments& arguments, const EnvironmentLookup& environment);

// For an action other than Run: the usage on `out` (status 0), the version on `out` (status 0),
// or the misuse on `err` (status 2). Status 1, with a line on `err`, when `out` cannot take the
// text (a full disk, a closed pipe): `out` is flushed, checked and closed.
int answerWithoutRunning(const Arguments& arguments, std::FILE* out, std::FILE* err);

std::string usageText();  // for --help

}  // namespace frg
