#pragma once

namespace frg {

// A PC text-mode colour pair: foreground 0..31 (16 and up blink), background 0..15 (only the
// low three bits show, so 15 appears as light grey).
struct ColourPair {
    int foreground = 0;
    int background = 0;
    bool operator==(const ColourPair&) const = default;
};

// How one PC colour pair looks on a curses terminal.
struct TerminalColour {
    int foreground = 0;  // curses colour number
    int background = 0;  // curses colour number, 0..7
    bool bold = false;   // stands in for bright colours where the terminal has only 8
    bool blink = false;
    bool operator==(const TerminalColour&) const = default;
};

// Maps a pair for a terminal with `terminalColours` colours (8, 16, 256, ...).
TerminalColour terminalColourOf(ColourPair pair, int terminalColours);

}  // namespace frg
