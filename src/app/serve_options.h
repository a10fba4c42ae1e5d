// `frg9600 serve`'s own options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/modes.h"

namespace frg {

struct Arguments;

struct ServeOptions {
    // --listen [ADDR:]PORT as given; none: 127.0.0.1:4532, or the sockets systemd hands over.
    std::optional<std::string> listen;
    int maxClients = 64;                 // --max-clients N, 1 or more
    std::optional<std::int64_t> tuneHz;  // --tune MHZ, checked against the range
    std::optional<ReceiverMode> mode;    // --mode WORD
};

// Reads serve's options from args[1] on (args[0] is "serve") into `result`, whose options
// before "serve" are already read: --port 1|2 (needed), --range 1|2|3 (needed), --listen,
// --max-clients, --tune, --mode, --verbose, and the program's own --com1, --com2,
// --no-handshake, --help, --version. Answers the whole answer: Action::Serve, or help,
// version or misuse. A word left over is misuse; so is a --port that looks like a TCP port,
// with a hint that the TCP port goes in --listen.
Arguments parseServeArguments(int argc, char* const* args, Arguments result);

// serve's lines in --help.
std::string serveUsageText();

}  // namespace frg
