#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/key_decoder.h"

namespace frg {

// The terminal cannot hold the screen: standard input or output is no terminal, TERM is
// unknown, or the terminal cannot address the cursor. Nothing is left initialised.
class ConsoleUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// `text` in double quotes for a message on the terminal: control characters, bytes from 0x7F
// up, the backslash and the quote are escaped (\x1B, \\, \"), so that nothing of it acts on
// the terminal.
std::string quotedForMessage(std::string_view text);

// The console on the program's terminal, through curses.
//
// Starting it puts the terminal into raw mode (no key raises a signal: Ctrl+C is character 3),
// hides the cursor and draws on the normal screen rather than the alternate one, so the last
// screen stays readable after the program ends. The destructor shows the cursor again and
// restores the terminal's modes. A terminal smaller than 80 x 25 shows a notice until it is
// large enough again; a resize repaints the whole screen. Every wait throws StopRequested when
// a stop signal arrives or the terminal hangs up.
class TerminalConsole final : public Console {
  public:
    TerminalConsole();
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    void flush() override;
    std::string pollKey() override;
    bool waitForKey(std::optional<Milliseconds> timeout) override;
    void discardKeys() override;
    void pause(Milliseconds duration) override;

  private:
    void present();
    void paintRows(std::bitset<kRows> rows);
    // Feeds everything curses has to the decoder, noting resizes.
    void takeTerminalInput();
    // Shows the screen, then sleeps until input, a signal or the timeout.
    void waitForInput(std::optional<Milliseconds> timeout);
    short pairFor(ColourPair pair);

    struct Screen;
    std::unique_ptr<Screen> screen_;
    KeyDecoder decoder_;
    std::map<std::pair<int, int>, short> pairs_;
    bool repaint_ = true;
    int emptyWakeups_ = 0;
};

}  // namespace frg
