/*
 * Reads the shared options first, then lets the first word choose which program's reader handles
 * the rest. That reader's shared part and its own options are gathered into one WholeArguments,
 * and the outcome is settled last, from the action the reader left.
 */
#include "whole_command_line.h"

#include <string_view>

#include "ports/ports.h"
#include "send/send.h"

namespace frg {
namespace {

// Help, version and misuse win over the program chosen; `run` comes back only for Action::Run.
Outcome outcomeOf(Action action, Outcome run) {
    switch (action) {
        case Action::Help:
            return Outcome::Help;
        case Action::Version:
            return Outcome::Version;
        case Action::Misuse:
            return Outcome::Misuse;
        case Action::Run:
            break;
    }
    return run;
}

}  // namespace

WholeArguments parseWhole(int argc, const char* const* argv) {
    const CommandLine line = readCommandLine(argc, argv);
    WholeArguments whole;
    const std::string_view program =
        line.words.empty() ? std::string_view() : std::string_view(line.words.front());
    Outcome run = Outcome::Run;
    if (program == "send") {
        const SendArguments send = parseSendArguments(line);
        // Assigning through the base replaces just the shared options and leaves the other members
        // of `whole` alone.
        static_cast<Arguments&>(whole) = send.arguments;
        whole.dryRun = send.dryRun;
        whole.verbose = send.verbose;
        whole.commandWords = send.words;
        run = Outcome::Send;
    } else if (program == "serve") {
        const ServeArguments serve = parseServeArguments(line);
        static_cast<Arguments&>(whole) = serve.arguments;
        whole.serve = serve.serve;
        whole.verbose = serve.verbose;
        run = Outcome::Serve;
    } else if (program == "scan") {
        const ScanArguments scan = parseScanArguments(line);
        static_cast<Arguments&>(whole) = scan.arguments;
        whole.scan = scan.scan;
        run = Outcome::Scan;
    } else if (program == "ports") {
        static_cast<Arguments&>(whole) = parsePortsArguments(line);
        run = Outcome::Ports;
    } else {
        // With no word, or one that names no program here, the shared options stand as read and
        // the outcome stays Run.
        static_cast<Arguments&>(whole) = line.shared;
    }
    whole.outcome = outcomeOf(whole.action, run);
    return whole;
}

}  // namespace frg
