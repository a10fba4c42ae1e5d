#pragma once

namespace frg {

class Console;
struct OpenWait;
struct Session;

// From the port question through the range menu to the control screen; answers the exit
// status when the program ends by the quit key. Failures leave as Failure.
int runStartup(Session& session);

// While opening waits for DSR: "Waiting for the receiver on <path> (COM<n>): <s> s" on row 10
// in 0 on 15, from column 25 as the port question and the range menu, further left when a long
// path needs the room, and with the path shortened at its start ("...") when even a whole row
// is too short. Padded to the width of its "10 s" form, so that the countdown redraws it in
// place. Shows it at once (flush): the wait itself sleeps without painting.
void showOpenWait(Console& console, const OpenWait& wait);

}  // namespace frg
