#pragma once

#include <string>

#include "base/clock.h"

namespace frg {

class Console;
class Failure;
class ReceiverLink;

// What every screen works with. The link is the run's one ReceiverLink.
struct Session {
    Console& console;
    Clock& clock;
    ReceiverLink& link;
};

inline constexpr const char* kModuleName = "frg9600";

// Runs the program from the port question to its end and answers its exit status: 0 after the
// quit key, 1 after a failure report, 128 + n after signal n.
int runProgram(Session& session);

// The failure report: on a new line the message with where it happened, then the link
// closed, then "Hit any key to return to system" and one key awaited (keys already waiting
// are dropped after a brief pause).
void reportFailure(Session& session, const Failure& failure);

// The report's first line: "<message> in module frg9600 at address <location>".
std::string failureReportLine(const Failure& failure);

}  // namespace frg
