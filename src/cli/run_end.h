// How a run tells its end: a failure as one line for standard error, and the run without a
// screen that closes its link however it ends.
#pragma once

#include <functional>
#include <string>

#include "base/failure.h"
#include "base/line_sink.h"

namespace frg {

class ReceiverLink;

inline constexpr const char* kModuleName = "frg9600";

// The line for standard error: "frg9600: <device> (<port>): <reason>" for a failure of a
// device, "frg9600: <location>: <reason>" for any other; the reason is the system's text for
// its error, or the message where the system gave none. The path is escaped and cut
// (escapedForMessage). The program writes it once the terminal is restored, where standard
// error is not the terminal itself (a log, a pipe): there the report on the screen is enough.
std::string failureErrorLine(const Failure& failure);

// Runs `body`, a run without a screen on `link`, and answers its status. A failure closes the
// link and is told on `standardError` (status 1); a stop request closes it and ends with its
// status.
int runClosingOnEnd(ReceiverLink& link, const LineSink& standardError,
                    const std::function<int()>& body);

}  // namespace frg
