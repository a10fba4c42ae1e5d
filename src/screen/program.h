#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/failure.h"

namespace frg {

class Console;
class ReceiverLink;

// What every screen works with. The link is the run's one ReceiverLink.
struct Session {
    Console& console;
    Clock& clock;
    ReceiverLink& link;
};

// Runs the program from the port question to its end and answers its exit status: 0 after the
// quit key, 1 after a failure report, 128 + n after signal n. A failure that was reported is
// also kept in `reported` (when given), for the caller to repeat once the terminal is
// restored (failureErrorLine).
int runProgram(Session& session, std::optional<Failure>* reported = nullptr);

// The failure report: on a new line the message with where it happened, then the link
// closed, then "Hit any key to return to system" and one key awaited (keys already waiting
// are dropped after a brief pause).
void reportFailure(Session& session, const Failure& failure);

// The report's first line: "<message> in module frg9600 at address <location>", then the
// device where there is one ("... at address openLink /dev/ttyUSB0"), its path shortened at the
// start ("...-if00-port0") where the whole line would pass column 80.
std::string failureReportLine(const Failure& failure);

}  // namespace frg
