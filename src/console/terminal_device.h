#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace frg {

// The program's terminal as a device, for what curses does not offer: the size it reports, the
// input waiting in it, and putting it back as it was from a signal handler.

struct WindowSize {
    int rows = 0;
    int cols = 0;
};

// The size the terminal at `fd` reports; none when it reports 0 x 0 or is no terminal.
std::optional<WindowSize> windowSizeOf(int fd);
// How many bytes the terminal at `fd` has received that nobody has read yet.
int unreadInput(int fd);
// Whether `fd` is a terminal, and the same one as the terminal at `screenFd`.
bool isSameTerminal(int fd, int screenFd);

// Keeps the modes of the terminal at `fd` as they were when it was made, and while it exists
// lets the signal handlers put the terminal back (base/signals.h TerminalRescue). One at a time.
class SavedTerminal {
  public:
    explicit SavedTerminal(int fd);
    ~SavedTerminal();
    SavedTerminal(const SavedTerminal&) = delete;
    SavedTerminal& operator=(const SavedTerminal&) = delete;

    // The bytes that put the terminal's display back (attributes, cursor shown, keypad off,
    // cursor on the bottom row), as terminfo spells them; at most 255 are kept.
    void setRestoreSequence(std::string_view bytes);
    // Writes the restore sequence and puts the saved modes back without waiting on the
    // terminal: what a terminal that takes no more output has not read is dropped first.
    // Async-signal-safe.
    static void restoreNow();
    // Drops what the terminal has not read if it takes no more output now. Async-signal-safe.
    static void discardStalledOutput();
};

// Single keys from the terminal at `fd` for a program that draws no screen: each key can be read
// as it is typed (no line editing), nothing is echoed and reads never wait; Ctrl+C and Ctrl+Z
// still send their signals. The destructor puts the terminal's modes back, and while it exists
// the signal handlers can too (it holds the one SavedTerminal). For a descriptor that is no
// terminal it does nothing.
class SingleKeys {
  public:
    explicit SingleKeys(int fd);
    ~SingleKeys();
    SingleKeys(const SingleKeys&) = delete;
    SingleKeys& operator=(const SingleKeys&) = delete;
    bool active() const { return saved_ != nullptr; }

  private:
    std::unique_ptr<SavedTerminal> saved_;
};

}  // namespace frg
