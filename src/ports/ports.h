// `frg9600 ports`: the serial ports a user could mean, one line each.
#pragma once

#include <cstdio>
#include <string>

#include "link/port_survey.h"

namespace frg {

struct Arguments;
struct CommandLine;

// One port's line: its path, what it is, whether the user may open it, whether it is in use,
// and whether it is the system console, for example
// "/dev/ttyUSB0: FT232R USB UART (FTDI); may open; in use by minicom (pid 4242)".
std::string portLine(const SurveyedPort& port);

// Writes the line of every port of `system` to `out` (none: a note on `err`) and answers the
// exit status: 0, or 1 with a line on `err` when `out` cannot take the lines.
int runPorts(const SystemPaths& system, const User& user, std::FILE* out, std::FILE* err);

// Reads the words from "ports" on: the program's own options, which still count after it, and
// no word.
Arguments parsePortsArguments(const CommandLine& commandLine);

// `frg9600 ports`: runPorts on this machine, for the user running the program, to standard
// output. Takes the program's own options after "ports" and no word; help, version and misuse
// are answered without running.
int runPortsProgram(const CommandLine& commandLine);

}  // namespace frg
