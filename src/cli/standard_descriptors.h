#pragma once

namespace frg {

// Opens /dev/null onto each of standard input, output and error that the program was started
// without (as a scheduler or a daemon may start it), before anything else is opened: otherwise
// the next file opened, the serial port say, would take that number and be read, written and
// taken for the program's terminal as that stream. Answers whether all three are open now.
bool occupyStandardDescriptors();

}  // namespace frg
