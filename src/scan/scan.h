#pragma once

namespace frg {

struct CommandLine;

// `frg9600 scan` on the system's clock, serial devices, terminal and standard streams: its
// options (help, version and misuse answered without running), the
// channel list (or the search) checked whole before the link opens (bad lines on standard
// error with their numbers, status 2), the squelch line checked against the handshake
// (status 2) and against the device (a device without modem-status lines cannot carry it:
// status 1), then the scan until q, Ctrl+C, a stop signal or its passes, and the summary on
// standard error. A link failure is reported with its device and reason (status 1); a stop
// signal ends it with the link closed (status 128 + n), after the summary.
int runScanProgram(const CommandLine& commandLine);

}  // namespace frg
