#pragma once

#include <bitset>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/key_decoder.h"
#include "console/terminal_device.h"

namespace frg {

// The terminal cannot hold the screen: standard input or output is no terminal, TERM is
// unknown, or the terminal cannot address the cursor. Nothing is left initialised.
class ConsoleUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// `text` in double quotes for a message on the terminal: escaped and cut as escapedForMessage
// does, and the quote escaped too (\"), so that nothing of it acts on the terminal.
std::string quotedForMessage(std::string_view text);

// What the terminal is given for a cell's character: printable ASCII (space to '~') as
// itself, anything else (control characters, DEL, bytes from 0x80 up) as '?', so that no cell
// acts on the terminal.
char paintedCharacter(char c);

// The console on the program's terminal, through curses.
//
// Starting it puts the terminal into raw mode, hides the cursor and draws on the normal screen
// rather than the alternate one, so the last screen stays readable after the program ends. The
// destructor shows the cursor again and restores the terminal's modes; after a stop it does so
// without waiting on a terminal that may not read. Every wait, and every look for a key
// (pollKey, peekKey), throws StopRequested when a stop signal arrives, Ctrl+C is typed or the
// terminal hangs up.
//
// System calls. The stop signals stay blocked between waits, as SignalGuard left them: each
// wait lets them through once, while it writes the screen and while it sleeps, so that one held
// back meanwhile acts at that wait (the looks for a key make no system call for it). The
// terminal is asked how much input is ready once for each read of it, and read by the waits
// and flush alone: pollKey and peekKey give the keys already queued. Bytes known to be ready are
// read without a look first, and curses is asked again after them only where it may have read
// ahead (a byte that starts a key it knows), so a typed character costs the count and its read.
// The screen is written once a wait, in one write.
//
// Keys. Ctrl+C is no key: it ends the program as SIGINT does. Ctrl+Z is no key either: at the
// next wait the terminal is restored and the program's job suspended, as the terminal's own
// Ctrl+Z would; once continued the screen is painted again as it was. Input is read only while
// the key queue holds fewer than kKeyQueueLimit keys, the rest waiting in the terminal. Each
// read tells the decoder whether it came while the program waited for keys.
//
// Sizes. curses is kept to at most kMaxRows x kMaxColumns, whatever the terminal reports; a
// terminal smaller than 80 x 25 shows a notice, and keys wait in the queue, until it is large
// enough again. A resize repaints the whole screen.
class TerminalConsole final : public Console {
  public:
    static constexpr std::size_t kKeyQueueLimit = 4096;
    static constexpr int kMaxRows = 256;
    static constexpr int kMaxColumns = 512;

    TerminalConsole();
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    void flush() override;
    void showOnly() override;
    std::string pollKey() override;
    std::string peekKey() override;
    bool waitForKey(std::optional<Milliseconds> timeout) override;
    void discardKeys() override;
    void pause(Milliseconds duration) override;
    void idle(Milliseconds timeout) override;

  private:
    bool tooSmall() const;
    bool roomForKeys() const;
    // Shows what has changed, the stop signals let through while it is written.
    void present();
    // Writes what has changed; the caller lets the stop signals through.
    void paint();
    void paintRows(std::bitset<kRows> rows);
    // Makes the terminal's cursor stand where curses believes it, at home, on a cleared screen.
    void homeCursor();
    // Feeds what the terminal holds to the decoder while the key queue has room; answers how
    // many keys and bytes it took. One look at how much input is ready, and none of curses'
    // own when there is none.
    int takeTerminalInput(bool waitingForKeys);
    // The bytes curses takes as a key of their own or the start of one (as it decodes them).
    static std::bitset<256> keyLeads();
    // Whether getch reads at once (bytes are known to wait) or looks at the terminal first.
    void readWithoutLooking(bool yes);
    // Shows the screen, then sleeps until input, a signal or the timeout.
    void waitForInput(std::optional<Milliseconds> timeout, bool waitingForKeys);
    // Runs the wait chore's own work once it is due; answers how long until it is due next.
    std::optional<std::chrono::nanoseconds> lookAfterDueChore();
    // Acts on what the signals and the special keys recorded: throws StopRequested, follows a
    // new size, suspends, repaints after the program was suspended.
    void followSignals();
    // Tells curses the terminal's size, bounded, through LINES and COLUMNS; answers it.
    std::optional<WindowSize> announceWindowSize();
    void followWindowSize();
    void suspend();
    void updateRestoreSequence();
    short pairFor(ColourPair pair);

    struct Screen;
    std::unique_ptr<Screen> screen_;
    std::optional<SavedTerminal> saved_;
    KeyDecoder decoder_;
    std::map<std::pair<int, int>, short> pairs_;
    bool repaint_ = true;
    int emptyWakeups_ = 0;
    bool cursesHoldsInput_ = false;  // getch may hold bytes it has read and not yet given
    bool readsWithoutLooking_ = false;
    std::bitset<256> keyLeads_;
    int hungUpChore_ = -1;  // the wait chore's descriptor once it hung up: no longer watched
};

}  // namespace frg
