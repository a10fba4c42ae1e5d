#pragma once

#include <string>

namespace sim {

// What the simulator's command line asks for. The options follow the program's conventions
// (getopt_long: `--link PATH` and `--link=PATH`, unambiguous abbreviations, GNU messages).
struct SimulatorArguments {
    enum class Ask { Serve, Help, Version, Misuse } ask = Ask::Serve;
    // Where to serve: a pseudo-terminal of its own, linked from linkPath when that is not
    // empty; or the serial device at devicePath when that is not empty.
    std::string linkPath;
    std::string devicePath;
    // With a baud rate (pseudo-terminal only): bytes are taken at that line's pace, 11 bit
    // times each, and each report line is stamped with when its last byte left. 0: at once.
    int baud = 0;
    // With baud: the file where the count of bytes taken from the line so far is kept, for a
    // program that wants its queue counted as a UART counts it.
    std::string countFile;
    // A squelch: the busy list (squelch.h), and the file that shows its state to the tests'
    // stand-in for the modem-status lines ("1" open, "0" closed); empty for none.
    std::string busyPath;
    std::string squelchStatePath;
    // For Misuse: the message and the hint, each line ending in a line feed.
    std::string error;
};

// --help and --version answer as soon as they are read; --link and --device take a path that
// is not empty, at most once each and not together; --baud takes a rate from 50 to 115200, not
// with --device; --count-file a path, only with --baud; nothing else is taken.
SimulatorArguments simulatorArgumentsOf(int argc, const char* const* argv);

std::string simulatorUsageText();

}  // namespace sim
