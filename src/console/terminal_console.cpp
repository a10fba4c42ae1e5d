#include "console/terminal_console.h"

#include <curses.h>
#include <poll.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/signals.h"
#include "console/keys.h"

namespace frg {
namespace {

constexpr int kEscapeDelayMs = 25;
// A terminal that keeps saying "readable" but yields nothing has reached end of input.
constexpr int kEmptyWakeupsBeforeLoss = 50;
// Exit status when the terminal goes away, as if by SIGHUP.
constexpr int kTerminalLostStatus = 128 + SIGHUP;
constexpr const char* kTooSmallNotice =
    "The terminal must be at least 80 columns by 25 rows. Please enlarge it.";

// The program's name for a key curses decoded.
NamedKey namedKeyOfCurses(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(12)) {
        return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + code - KEY_F(1));
    }
    switch (code) {
        case KEY_UP:
            return NamedKey::Up;
        case KEY_DOWN:
            return NamedKey::Down;
        case KEY_LEFT:
            return NamedKey::Left;
        case KEY_RIGHT:
            return NamedKey::Right;
        case KEY_HOME:
            return NamedKey::Home;
        case KEY_END:
            return NamedKey::End;
        case KEY_PPAGE:
            return NamedKey::PageUp;
        case KEY_NPAGE:
            return NamedKey::PageDown;
        case KEY_IC:
            return NamedKey::Insert;
        case KEY_DC:
            return NamedKey::Delete;
        case KEY_BTAB:
            return NamedKey::ShiftTab;
        case KEY_BACKSPACE:
            return NamedKey::Backspace;
        case KEY_ENTER:
            return NamedKey::Enter;
        default:
            return NamedKey::Other;
    }
}

bool capabilityPresent(const char* name) {
    const char* value = tigetstr(name);
    return value != nullptr && value != reinterpret_cast<char*>(-1);
}

}  // namespace

std::string quotedForMessage(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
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
    screen_->screen = newterm(nullptr, stdout, stdin);
    if (screen_->screen == nullptr) {
        throw ConsoleUnavailable("unknown terminal type " + quotedForMessage(term));
    }
    if (!capabilityPresent("cup")) {
        endwin();
        delscreen(screen_->screen);
        throw ConsoleUnavailable("terminal type " + quotedForMessage(term) +
                                 " cannot place the cursor");
    }
    // Draw on the normal screen: the alternate screen would take the last screen (and a
    // failure report) away when the program ends. curses has queued the switch to the
    // alternate screen; let it go out, switch back, and keep curses from switching again.
    // Leaving the alternate screen puts back the shell's screen and cursor, while curses
    // believes in a blank screen with the cursor home: clearing the screen makes that true.
    // (On terminals without back_color_erase curses paints blanks itself rather than clearing,
    // starting where it believes the cursor is.)
    refresh();
    if (capabilityPresent("rmcup")) {
        putp(exit_ca_mode);
        putp(capabilityPresent("clear") ? clear_screen : tparm(cursor_address, 0, 0));
        std::fflush(stdout);
    }
    enter_ca_mode = nullptr;
    exit_ca_mode = nullptr;

    raw();
    noecho();
    nonl();  // Enter stays carriage return
    meta(stdscr, TRUE);
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    nodelay(stdscr, TRUE);
    // Without this curses abandons a screen update whenever a key is waiting.
    typeahead(-1);
    set_escdelay(kEscapeDelayMs);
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
}

TerminalConsole::~TerminalConsole() {
    curs_set(1);
    endwin();
    delscreen(screen_->screen);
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
            const auto ch = static_cast<unsigned char>(c.character);
            // Row 25, column 80: curses cannot move past it, but writes the character.
            mvaddch(row - 1, column - 1, (ch >= 32 && ch < 127 ? ch : '?') | attributes);
        }
    }
    // The cursor is hidden, but curses still moves it where the window's cursor is. Where the
    // program last printed is where the terminal's cursor already is after the update.
    move(cursorRow() - 1, std::min(cursorColumn(), kColumns) - 1);
}

void TerminalConsole::present() {
    const std::bitset<kRows> changed = takeChangedRows();
    if (LINES < kRows || COLS < kColumns) {
        if (repaint_ || changed.any()) {
            erase();
            mvaddstr(0, 0, kTooSmallNotice);
            refresh();
        }
        // Paint everything once the terminal is large enough again.
        repaint_ = true;
        return;
    }
    if (repaint_) {
        repaint_ = false;
        erase();
        clearok(curscr, TRUE);
        paintRows(std::bitset<kRows>().set());
        refresh();
    } else if (changed.any()) {
        paintRows(changed);
        refresh();
    }
}

void TerminalConsole::flush() {
    present();
}

void TerminalConsole::takeTerminalInput() {
    for (;;) {
        const int code = getch();
        if (code == ERR) {
            // curses has already waited the escape delay for what follows an Escape.
            decoder_.inputRanDry();
            return;
        }
        emptyWakeups_ = 0;
        if (code == KEY_RESIZE) {
            repaint_ = true;
        } else if (code >= 0 && code <= 255) {
            decoder_.feedByte(static_cast<unsigned char>(code));
        } else {
            decoder_.feedNamed(namedKeyOfCurses(code));
        }
    }
}

void TerminalConsole::waitForInput(std::optional<Milliseconds> timeout) {
    present();
    pollfd input{STDIN_FILENO, POLLIN, 0};
    timespec ts{};
    if (timeout) {
        ts.tv_sec = static_cast<time_t>(timeout->count() / 1000);
        ts.tv_nsec = static_cast<long>(timeout->count() % 1000) * 1'000'000;
    }
    const int ready = ppoll(&input, 1, timeout ? &ts : nullptr, waitSignalMask());
    throwIfStopRequested();
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        throw StopRequested(kTerminalLostStatus);
    }
    const bool wasResize = repaint_;
    const std::size_t before = decoder_.size();
    takeTerminalInput();
    if (ready > 0 && decoder_.size() == before && repaint_ == wasResize) {
        if (++emptyWakeups_ >= kEmptyWakeupsBeforeLoss) {
            throw StopRequested(kTerminalLostStatus);
        }
    }
}

std::string TerminalConsole::pollKey() {
    takeTerminalInput();
    if (decoder_.empty()) {
        return {};
    }
    return decoder_.take();
}

bool TerminalConsole::waitForKey(std::optional<Milliseconds> timeout) {
    takeTerminalInput();
    const auto start = std::chrono::steady_clock::now();
    while (decoder_.empty()) {
        std::optional<Milliseconds> left;
        if (timeout) {
            left = *timeout - std::chrono::duration_cast<Milliseconds>(
                                  std::chrono::steady_clock::now() - start);
            if (left->count() <= 0) {
                present();
                return false;
            }
        }
        waitForInput(left);
    }
    return true;
}

void TerminalConsole::discardKeys() {
    takeTerminalInput();
    decoder_.clear();
}

void TerminalConsole::pause(Milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<Milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        // Keys typed meanwhile go to the queue: reading them here keeps resizes working.
        waitForInput(left);
    }
}

}  // namespace frg
