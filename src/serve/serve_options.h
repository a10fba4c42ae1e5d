// `frg9600 serve`'s own options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "link/modes.h"
#include "scanning/scan_settings.h"
#include "scanning/squelch.h"

namespace frg {

struct ServeOptions {
    // --listen [ADDR:]PORT as given; none: 127.0.0.1:4532, or the sockets systemd hands over.
    std::optional<std::string> listen;
    // --http [ADDR:]PORT as given: the web page and its WebSocket; none: no web page.
    std::optional<std::string> http;
    std::vector<std::string> httpHosts;  // --http-host NAME, each time it is given
    int maxClients = 64;                 // --max-clients N, 1 or more; pages have as many
    std::optional<std::int64_t> tuneHz;  // --tune MHZ, checked against the range
    std::optional<ReceiverMode> mode;    // --mode WORD, without a scan
    // --scan FILE or --search FROM TO STEP (with --mode, the search's), and scan's options.
    bool scans = false;
    ScanOptions scan;
    // The squelch for \get_dcd: the scan's line, or without a scan --squelch-line's; nothing
    // without one (or with none).
    std::optional<SquelchLine> squelchLine;
};

// serve's command line: the shared options and its own.
struct ServeArguments {
    Arguments arguments;
    ServeOptions serve;
    bool verbose = false;  // --verbose
};

// Reads serve's words (line.words, from "serve" on) after the shared options given before it:
// the shared options (--port 1|2 and --range 1|2|3 needed), --listen, --http, --http-host,
// --max-clients, --tune, --mode, --verbose, --scan FILE and the scan's options
// (scan_settings.h). A word left over is misuse; so is a --port that looks like a TCP port,
// with a hint that the TCP port goes in --listen. With --scan or --search, the start settings
// --tune and (with --scan) --mode are misuse: the scan tunes at start; --search needs --mode,
// its channels' mode. Without either, the scan's options are misuse but --squelch-line and
// --squelch-open. --scan and --search together are misuse, as scan's --passes is (serve scans
// until stopped).
ServeArguments parseServeArguments(const CommandLine& line);

}  // namespace frg
