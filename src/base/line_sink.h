// Where a program puts its lines: standard output, standard error, a log.
#pragma once

#include <functional>
#include <string>

namespace frg {

// Takes one line of output and passes it on at once: a whole line, line end included, or a
// status line that stands without one. It may throw (Failure where the output cannot be
// written, StopRequested). Every sink bound for standard error is named `standardError`.
using LineSink = std::function<void(const std::string& line)>;

// Writes `line` to standard error and flushes it: the standardError of a program's run.
void toStandardError(const std::string& line);

}  // namespace frg
