#pragma once

#include <string>

#include "tuning/frequency.h"

namespace frg {

class Console;
struct Session;

// From the port question through the range menu to the control screen; answers the exit
// status when the program ends by the quit key. Failures leave as Failure.
int runStartup(Session& session);

// Shows the port question and takes "1" or "2"; answers the port specification.
std::string askSerialPort(Console& console);
void drawRangeMenu(Console& console);
// Takes "1", "2" or "3".
FrequencyRange askFrequencyRange(Console& console);

}  // namespace frg
