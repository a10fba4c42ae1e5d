// `frg9600 serve`: network control. Other radio programs (satellite trackers, SDR displays,
// logging and mail programs) tune the receiver through the rig-control daemon's text protocol
// on TCP. One thread, one event loop beside the link; nothing in it waits on the line.
#pragma once

#include <string>
#include <vector>

#include "base/line_sink.h"
#include "cli/options.h"
#include "link/receiver_link.h"
#include "net/sockets.h"
#include "scanning/log_records.h"
#include "scanning/scan_hooks.h"
#include "scanning/scan_record.h"
#include "scanning/scanner.h"
#include "serve/serve_options.h"
#include "tuning/frequency.h"

namespace frg {

class Clock;
class ReceiverLink;
class WebServer;

struct ServeSettings {
    std::string portSpecification = frg::portSpecification(1);
    FrequencyRange range = FrequencyRange::One;
    ServeOptions options;
    bool verbose = false;
    // The device of the port, for the message when it has no modem-status lines to carry the
    // squelch.
    std::string devicePath;
    // The scan of --scan or --search, run from the start; its channels must outlive the run.
    std::optional<ScanPlan> scan;
    RunSource scanSource;  // for the record of each run's start
    // Told what the scanner tells after the scan's own record: the lockout and store files,
    // the hooks. They must outlive the run.
    std::vector<ScanObserver*> scanObservers;
    // The hooks of --on-open and --on-close, if any (one of scanObservers too): reaped after
    // each of the loop's waits that a child's end cut short, whatever the scan's state.
    ScanHooks* hooks = nullptr;
    // Where the scan's activity lines and records go, one whole line each, and their times.
    LineSink activity;
    Timestamp timestamp;
};

// Opens `link`, sends what --tune and --mode set, then serves the clients that connect to
// `listeners` until a stop signal: then stops listening, hands over what still waits, closes
// the link (which drains it) and the connections, and answers 128 + n. A link failure answers
// the clients still waiting with the I/O error reply, closes the link and leaves as Failure.
// `standardError` takes the --verbose lines (and the warnings), one whole line each. With `web`,
// the pages it serves see the receiver's state and tune it as the clients do; a link failure is
// pushed to them before they are closed.
//
// With a scan, the scanner runs in this loop beside the clients, from the start: its waits are
// the loop's turns, its commands go to the same link, one whole command after another. A
// taken tuning or mode request stops it (recorded in the activity as "# stopped-by"), and it
// goes on only when asked (ServeCore). Where the squelch is wanted (a scan, --squelch-line) and
// the device has no modem-status lines, it answers 1 after saying so on `log`.
int runServe(const ServeSettings& settings, ReceiverLink& link, Clock& clock,
             std::vector<Listener>& listeners, const LineSink& standardError,
             WebServer* web = nullptr);

// `frg9600 serve` on the system's clock, serial devices, sockets (or those systemd hands over)
// and standard error: its options, the run's settings, then runServe. Help, version and misuse
// are answered without running. Status 1 with the device (or address) and reason on standard
// error for a link failure or an address that cannot be listened on (--listen or --http); 2
// for --listen together with handed-over sockets, or --http on the port of --listen; 128 + n
// after a stop signal.
int runServeProgram(const CommandLine& commandLine);

}  // namespace frg
