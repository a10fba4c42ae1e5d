// The console layer: the program's 25 x 80 colour text screen, its keyboard and its pauses.
//
// Cells. A Console holds 25 x 80 cells (a character and a PC colour pair each), the current
// colour pair and the cursor. The drawing operations (setColourPair, clearScreen, placeCursor,
// printText, printLine) change only these cells, and note which rows they changed. Positions
// count from 1 at the top left; text past column 80 continues on the next row, and a line ended
// on row 25 scrolls the screen up one row.
//
// Painting at waits. Nothing reaches the device while a screen is being drawn: a concrete
// console paints the changed rows when it next waits (for a key, in a pause, or at flush()), so
// a whole screen goes out in one update and a clock tick costs only the cells that changed.
//
// Keys. A key is one character, or character 0 followed by a PC scan code for a key without a
// character (keys.h). Keys queue in the order typed: those typed while nothing reads (in a
// pause, while a screen is drawn) are delivered by later reads.
//
// The two consoles. TerminalConsole (terminal_console.h, the only code that includes curses)
// paints the cells on the program's terminal and decodes its input with KeyDecoder. The tests
// use a console in memory whose keys are scripted on a manual clock.
#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/wait_chore.h"
#include "console/colour.h"

namespace frg {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

struct Cell {
    char character = ' ';
    ColourPair colour{0, 0};
    bool operator==(const Cell&) const = default;
};

// The screen's cells and the keyboard; a concrete console supplies the keys and the waits.
class Console {
  public:
    virtual ~Console() = default;

    // Shows what has been drawn so far now, before a wait that is not the console's own.
    virtual void flush() {}
    // Shows what has been drawn so far, and does nothing else: no key is taken and no signal
    // followed, so that it shows the screen also once a stop has come (the clock line while the
    // line drains after Ctrl+C), where flush would end at once.
    virtual void showOnly() { flush(); }
    // Throws Failure "Illegal function call" for a foreground outside 0..31 or a background
    // outside 0..15, leaving the current pair unchanged.
    void setColourPair(ColourPair pair);
    // Fills the screen with spaces in the current pair; cursor to 1, 1.
    void clearScreen();
    // Throws Failure "Illegal function call" outside rows 1..25 or columns 1..80.
    void placeCursor(int row, int column);
    // Writes from the cursor in the current pair; the cursor ends right after the text.
    void printText(std::string_view text);
    // As printText, then the cursor goes to column 1 of the next row.
    void printLine(std::string_view text);
    // Fills the cursor's row from the cursor to column 80 with spaces in the current pair; the
    // cursor stays.
    void clearToEndOfRow();

    // The next key if one waits, else an empty string; never waits.
    virtual std::string pollKey() = 0;
    // The key pollKey would give, left in the queue; never waits.
    virtual std::string peekKey() = 0;
    // Waits for a key; an extended key gives character 0 alone.
    char readKey();
    // Waits until a key is waiting or `timeout` has passed (no timeout: until a key comes).
    // Answers whether a key waits. The key stays queued.
    virtual bool waitForKey(std::optional<Milliseconds> timeout) = 0;
    // Drops the keys typed so far.
    virtual void discardKeys() = 0;
    // The program's pauses: shows the screen and lets `duration` pass without reading keys;
    // nothing is drawn meanwhile, and keys typed during it stay queued, in order.
    virtual void pause(Milliseconds duration) = 0;
    // Shows the screen and waits until `timeout` has passed or the wait chore has been looked
    // after, whichever comes first; input that comes meanwhile may end it early. No key is
    // taken: keys typed meanwhile stay queued.
    virtual void idle(Milliseconds timeout) = 0;
    // Looks after `chore` in every wait from now on (nullptr: no chore): its descriptor and its
    // own time (WaitChore::dueAt), so that a wait of any length runs it when it is due. A
    // Failure it throws ends the wait. It must outlive its use here.
    void setWaitChore(WaitChore* chore) { waitChore_ = chore; }

    const Cell& cell(int row, int column) const;
    // The characters of one row, all 80.
    std::string rowText(int row) const;
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }
    ColourPair colourPair() const { return colour_; }

  protected:
    // The rows with a changed cell since the last call (bit 0 is row 1), then takes them off.
    std::bitset<kRows> takeChangedRows();
    // The same rows, kept.
    const std::bitset<kRows>& changedRows() const { return changedRows_; }
    WaitChore* waitChore() const { return waitChore_; }

  private:
    void newLine();
    std::array<std::array<Cell, kColumns>, kRows> cells_{};
    ColourPair colour_{7, 0};
    int row_ = 1;
    int column_ = 1;
    std::bitset<kRows> changedRows_;
    WaitChore* waitChore_ = nullptr;
};

}  // namespace frg
