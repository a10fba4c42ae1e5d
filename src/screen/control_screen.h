#pragma once

#include <string_view>

#include "tuning/ranges.h"

namespace frg {

struct Session;

// The control screen of a range and its key loop, the program's main loop, until the quit key.
// The loop sleeps until a key arrives or the clock line is due to change. Answers exit status 0
// after the quit key has closed the link and shown the closing screen.
int runControlScreen(Session& session, FrequencyRange range);

// The closing credit line.
std::string_view closingCreditLine();

}  // namespace frg
