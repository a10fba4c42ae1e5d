#pragma once

#include <optional>
#include <string_view>

#include "link/modes.h"
#include "tuning/ranges.h"

namespace frg {

class Console;
struct LocalTime;
struct Session;

// The mode a key selects: the key of kModes, upper or lower case; nothing for any other key.
std::optional<ReceiverMode> modeOfKey(std::string_view key);
// The label the mode field shows for a mode (kModes).
std::string_view modeLabel(ReceiverMode mode);

// The control screen of a range and its key loop, the program's main loop, until the quit key.
// The loop sleeps until a key arrives or the clock line is due to change. Answers exit status 0
// after the quit key has closed the link and shown the closing screen.
int runControlScreen(Session& session, FrequencyRange range);

void showConverterReminder(Console& console, const ControlScreenConfig& config);
void drawControlScreen(Console& console, const ControlScreenConfig& config);
void drawClockLine(Console& console, int row, const LocalTime& now);

// The closing credit line.
std::string_view closingCreditLine();

}  // namespace frg
