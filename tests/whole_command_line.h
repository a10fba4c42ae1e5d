// A whole command line read as the program reads it: the shared options, the program's word,
// then that program's own reader. For tests that hold the messages of every reader in one table.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "scan/scan_options.h"
#include "serve/serve_options.h"

namespace frg {

// What the command line comes to: a program to run, or an answer without running.
enum class Outcome { Run, Ports, Send, Serve, Scan, Help, Version, Misuse };

struct WholeArguments : Arguments {
    Outcome outcome = Outcome::Run;
    bool dryRun = false;
    bool verbose = false;
    std::vector<std::string> commandWords;
    ServeOptions serve;
    ScanOptions scan;
};

WholeArguments parseWhole(int argc, const char* const* argv);

}  // namespace frg
