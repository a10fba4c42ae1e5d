// Where a program without a screen puts its lines: standard output, standard error, a log.
#pragma once

#include <functional>
#include <string>

namespace frg {

// Takes one whole line of output, line end included, and passes it on at once. It may throw
// (Failure where the output cannot be written, StopRequested).
using LineSink = std::function<void(const std::string& line)>;

}  // namespace frg
