#include "console/terminal_console.h"

// The terminal console's output: curses started and ended, the restore sequence, colour pairs
// and painting. Its input is in terminal_input.cpp.

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/message_text.h"
#include "base/signals.h"

namespace frg {
namespace {

constexpr int kEscapeDelayMs = 25;
constexpr const char* kTooSmallNotice =
    "The terminal must be at least 80 columns by 25 rows. Please enlarge it.";

bool capabilityPresent(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<char*>(-1);
}

// Collects what tputs writes.
std::string* collected = nullptr;
int collect(int c) {
    *collected += static_cast<char>(c);
    return c;
}
void appendCapability(std::string& to, const char* capability) {
    if (capability != nullptr && capability != reinterpret_cast<char*>(-1)) {
        collected = &to;
        tputs(capability, 1, collect);
        collected = nullptr;
    }
}

}  // namespace

char paintedCharacter(char c) {
    const auto ch = static_cast<unsigned char>(c);
    return ch >= 32 && ch < 127 ? c : '?';
}

std::string quotedForMessage(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : escapedForMessage(text)) {
        if (c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

struct TerminalConsole::Screen {
    SCREEN* screen = nullptr;
};

TerminalConsole::TerminalConsole() : screen_(std::make_unique<Screen>()) {
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        throw ConsoleUnavailable("standard input and output must be a terminal");
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        throw ConsoleUnavailable("TERM is not set; set it to your terminal's type");
    }
    saved_.emplace(STDOUT_FILENO);
    announceWindowSize();
    screen_->screen = newterm(nullptr, stdout, stdin);
    if (screen_->screen == nullptr) {
        saved_.reset();
        throw ConsoleUnavailable("unknown terminal type " + quotedForMessage(term));
    }
    if (!capabilityPresent("cup")) {
        endwin();
        delscreen(screen_->screen);
        saved_.reset();
        throw ConsoleUnavailable("terminal type " + quotedForMessage(term) +
                                 " cannot place the cursor");
    }
    {
        // Draw on the normal screen: the alternate screen would take the last screen (and a
        // failure report) away when the program ends. curses has queued the switch to the
        // alternate screen; let it go out, switch back, and keep curses from switching again.
        // Leaving the alternate screen puts back the shell's screen and cursor, while curses
        // believes in a blank screen with the cursor home: clearing the screen makes that true.
        // (On terminals without back_color_erase curses paints blanks itself rather than
        // clearing, starting where it believes the cursor is.)
        StopSignalsDuringOutput stops;
        refresh();
        if (capabilityPresent("rmcup")) {
            putp(exit_ca_mode);
            putp(capabilityPresent("clear") ? clear_screen : tparm(cursor_address, 0, 0));
            std::fflush(stdout);
        }
    }
    enter_ca_mode = nullptr;
    exit_ca_mode = nullptr;
    {
        // Until curses has once taken the terminal back after endwin, it writes out what it
        // holds at every cursor move of an update (ncurses 6 treats the screen as not yet set
        // up until then): an update of two cells took three writes. Leaving and taking the
        // terminal back once, before anything is drawn, makes each update one write.
        StopSignalsDuringOutput stops;
        endwin();
        refresh();
    }

    // Meta mode stays as the terminal had it: switching it on (smm) would outlast the program.
    raw();
    noecho();
    nonl();  // Enter stays carriage return
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    nodelay(stdscr, TRUE);
    // Without this curses abandons a screen update whenever a key is waiting.
    typeahead(-1);
    set_escdelay(kEscapeDelayMs);
    keyLeads_ = keyLeads();
    curs_set(0);
    if (has_colors()) {
        start_color();
        // Pair 0 is what curses falls back to after every update. Making it the start-up and
        // clock colours (black on light grey) means a clock tick costs a cursor move and a
        // digit, with no colour changes around it.
        if (assume_default_colors(COLOR_BLACK, COLOR_WHITE) == OK) {
            pairs_.emplace(std::make_pair(COLOR_BLACK, COLOR_WHITE), 0);
        }
    }
    followWindowSize();
}

TerminalConsole::~TerminalConsole() {
    if (pendingStopSignal() != 0) {
        // The terminal may not be reading: put it back without waiting on it.
        SavedTerminal::restoreNow();
    } else {
        StopSignalsDuringOutput stops;
        curs_set(1);
        endwin();
    }
    delscreen(screen_->screen);
}

void TerminalConsole::updateRestoreSequence() {
    // What endwin does for the display: plain attributes and colours, the bottom row cleared,
    // the cursor shown on it, the keypad back in its normal mode.
    std::string sequence;
    appendCapability(sequence, exit_attribute_mode);
    if (has_colors()) {
        appendCapability(sequence, orig_pair);
        appendCapability(sequence, orig_colors);
    }
    appendCapability(sequence, tparm(cursor_address, LINES - 1, 0));
    appendCapability(sequence, clr_eol);
    appendCapability(sequence, cursor_normal);
    appendCapability(sequence, keypad_local);
    saved_->setRestoreSequence(sequence);
}

bool TerminalConsole::tooSmall() const {
    return LINES < kRows || COLS < kColumns;
}

bool TerminalConsole::roomForKeys() const {
    return decoder_.size() < kKeyQueueLimit;
}

std::optional<WindowSize> TerminalConsole::announceWindowSize() {
    // curses sizes its screens by what the terminal reports, any size up to 65535 x 65535 cells,
    // unless LINES and COLUMNS say otherwise: they carry the bounded size, kept up to date, as
    // curses reads them again whenever it takes the terminal back.
    const std::optional<WindowSize> size = windowSizeOf(STDOUT_FILENO);
    if (!size) {
        return std::nullopt;
    }
    const WindowSize bounded{std::clamp(size->rows, 1, kMaxRows),
                             std::clamp(size->cols, 1, kMaxColumns)};
    setenv("LINES", std::to_string(bounded.rows).c_str(), 1);
    setenv("COLUMNS", std::to_string(bounded.cols).c_str(), 1);
    return bounded;
}

void TerminalConsole::followWindowSize() {
    repaint_ = true;
    if (const std::optional<WindowSize> size = announceWindowSize()) {
        if (size->rows != LINES || size->cols != COLS) {
            resizeterm(size->rows, size->cols);
        }
    }
    updateRestoreSequence();
}

short TerminalConsole::pairFor(ColourPair pair) {
    if (!has_colors()) {
        return 0;
    }
    const TerminalColour colour = terminalColourOf(pair, COLORS);
    const auto key = std::make_pair(colour.foreground, colour.background);
    if (auto found = pairs_.find(key); found != pairs_.end()) {
        return found->second;
    }
    const auto next = static_cast<short>(pairs_.size() + (pairs_.count({0, 7}) != 0 ? 0 : 1));
    if (next >= COLOR_PAIRS) {
        return 0;
    }
    init_pair(next, static_cast<short>(colour.foreground), static_cast<short>(colour.background));
    pairs_.emplace(key, next);
    return next;
}

void TerminalConsole::paintRows(std::bitset<kRows> rows) {
    for (int row = 1; row <= kRows; ++row) {
        if (!rows.test(static_cast<std::size_t>(row - 1))) {
            continue;
        }
        for (int column = 1; column <= kColumns; ++column) {
            const Cell& c = cell(row, column);
            const TerminalColour colour = terminalColourOf(c.colour, has_colors() ? COLORS : 0);
            chtype attributes = COLOR_PAIR(pairFor(c.colour));
            if (colour.bold) {
                attributes |= A_BOLD;
            }
            if (colour.blink) {
                attributes |= A_BLINK;
            }
            const auto ch = static_cast<unsigned char>(paintedCharacter(c.character));
            // Row 25, column 80: curses cannot move past it, but writes the character.
            mvaddch(row - 1, column - 1, ch | attributes);
        }
    }
    // The cursor is hidden, but curses still moves it where the window's cursor is. Where the
    // program last printed is where the terminal's cursor already is after the update.
    move(cursorRow() - 1, std::min(cursorColumn(), kColumns) - 1);
}

void TerminalConsole::homeCursor() {
    // The terminal may have moved the cursor (a resize, a shell while the program was suspended):
    // first let curses believe it home, wherever that move takes it, then put it there.
    move(0, 0);
    refresh();
    // putp writes through stdout's own buffer, not curses' one.
    putp(capabilityPresent("clear") ? clear_screen : tparm(cursor_address, 0, 0));
    std::fflush(stdout);
}

void TerminalConsole::present() {
    if (!repaint_ && (!changedRows().any() || tooSmall())) {
        return;
    }
    StopSignalsDuringOutput stops;
    paint();
}

void TerminalConsole::paint() {
    const std::bitset<kRows> changed = takeChangedRows();
    if (repaint_) {
        repaint_ = false;
        homeCursor();
        erase();
        clearok(curscr, TRUE);
        if (tooSmall()) {
            // Only the notice; the cells are painted in full once the terminal is large enough.
            mvaddstr(0, 0, kTooSmallNotice);
        } else {
            paintRows(std::bitset<kRows>().set());
        }
        refresh();
    } else if (changed.any() && !tooSmall()) {
        paintRows(changed);
        refresh();
    }
}

void TerminalConsole::showOnly() {
    present();
}

void TerminalConsole::flush() {
    followSignals();
    // Keys typed meanwhile go to the queue, and Ctrl+C is seen, even while nothing waits.
    takeTerminalInput(false);
    present();
}

}  // namespace frg
