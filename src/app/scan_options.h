// `frg9600 scan`: its options, and the squelch input they choose.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "base/clock.h"
#include "link/handshake.h"
#include "link/serial_device.h"

namespace frg {

// The modem-status input the receiver's squelch output is wired to; None for a receiver not
// wired for it (the scan then sweeps, `dwell` on each channel).
enum class SquelchLine { Dcd, Cts, Dsr, Ri, None };
// Whether an open squelch shows as the line asserted (the driver's status bit set) or negated,
// for an interface that inverts it.
enum class SquelchOpen { Asserted, Negated };

struct ScanOptions {
    std::string listPath;  // the channel list; empty with --search
    bool search = false;   // --search FROM TO STEP
    std::string searchFrom, searchTo, searchStep;
    std::string mode;  // --mode WORD, the mode of every channel of a search
    SquelchLine squelchLine = SquelchLine::Dcd;
    SquelchOpen squelchOpen = SquelchOpen::Asserted;
    Milliseconds settle{30};
    Milliseconds resume{2000};
    Milliseconds dwell{200};
    int passes = 0;       // 0: until q, Ctrl+C or a stop signal
    std::string logPath;  // empty: activity to standard output
};

// The program's scanWords (from "scan" on), read as parseArguments reads the program's own:
// `arguments` is the program's with Action::Scan, or Help, Version or Misuse (with its error),
// and with the options scan shares with the program and `send` (--com1, --com2,
// --no-handshake, --port, --range) as given after "scan" too. Misuse: a missing --port, neither a
// channel list nor --search or both,
// --search without --mode or --mode without --search, a value out of its range.
struct ScanArguments {
    Arguments arguments;
    ScanOptions scan;
};
ScanArguments parseScanArguments(const Arguments& program);

// Why the line cannot carry the squelch with this handshake, or "": CTS and DSR gate sending
// while the handshake is on.
std::string squelchLineError(SquelchLine line, Handshake handshake);

// Whether the squelch is open by the inputs. Never asked for SquelchLine::None.
bool isSquelchOpen(const ModemInputs& inputs, SquelchLine line, SquelchOpen polarity);

// "dcd", "cts", "dsr", "ri" or "none".
const char* squelchLineName(SquelchLine line);

// The lines of --help about scan.
std::string scanUsageText();

}  // namespace frg
