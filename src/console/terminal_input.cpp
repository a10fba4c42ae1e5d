#include "console/terminal_console.h"

// The terminal console's input: the key pump, signals, suspend and the waits.

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <bitset>
#include <chrono>
#include <iterator>
#include <optional>

#include "base/signals.h"
#include "console/keys.h"

namespace frg {
namespace {

// A terminal that keeps saying "readable" but yields nothing has reached end of input.
constexpr int kEmptyWakeupsBeforeLoss = 50;
constexpr int kCtrlC = 3;
constexpr int kCtrlZ = 26;

// The keys curses decodes, by the program's names for them.
struct CursesKey {
    int code;
    NamedKey named;
};
constexpr CursesKey kCursesKeys[] = {
    {KEY_UP, NamedKey::Up},         {KEY_DOWN, NamedKey::Down},
    {KEY_LEFT, NamedKey::Left},     {KEY_RIGHT, NamedKey::Right},
    {KEY_HOME, NamedKey::Home},     {KEY_END, NamedKey::End},
    {KEY_PPAGE, NamedKey::PageUp},  {KEY_NPAGE, NamedKey::PageDown},
    {KEY_IC, NamedKey::Insert},     {KEY_DC, NamedKey::Delete},
    {KEY_F(1), NamedKey::F1},       {KEY_F(2), NamedKey::F2},
    {KEY_F(3), NamedKey::F3},       {KEY_F(4), NamedKey::F4},
    {KEY_F(5), NamedKey::F5},       {KEY_F(6), NamedKey::F6},
    {KEY_F(7), NamedKey::F7},       {KEY_F(8), NamedKey::F8},
    {KEY_F(9), NamedKey::F9},       {KEY_F(10), NamedKey::F10},
    {KEY_F(11), NamedKey::F11},     {KEY_F(12), NamedKey::F12},
    {KEY_BTAB, NamedKey::ShiftTab}, {KEY_BACKSPACE, NamedKey::Backspace},
    {KEY_ENTER, NamedKey::Enter},
};
static_assert(std::size(kCursesKeys) == kNamedKeys, "a curses code for every named key");

NamedKey namedKeyOfCurses(int code) {
    for (const CursesKey& key : kCursesKeys) {
        if (key.code == code) {
            return key.named;
        }
    }
    return NamedKey::Other;
}

// Ends a terminal wait: the terminal hung up, as if by SIGHUP.
[[noreturn]] void terminalLost() {
    requestStop(SIGHUP);
    throwIfStopRequested();
    throw StopRequested(128 + SIGHUP);
}

}  // namespace

std::bitset<256> TerminalConsole::keyLeads() {
    std::bitset<256> leads;
    leads.set(0);  // no string to ask about: taken as one
    for (int byte = 1; byte < 256; ++byte) {
        const char text[2] = {static_cast<char>(byte), '\0'};
        // A key of its own (a code), or the start of longer ones (-1).
        if (key_defined(text) != 0) {
            leads.set(static_cast<std::size_t>(byte));
        }
    }
    return leads;
}

int TerminalConsole::takeTerminalInput(bool waitingForKeys) {
    // curses reads one byte at a time and gives no read boundaries: what the terminal held
    // when this began counts as one read, and each byte after it as a read of its own.
    int inRead = unreadInput(STDIN_FILENO);
    if (inRead == 0 && !cursesHoldsInput_) {
        // Nothing to read, and curses holds nothing of an earlier read: getch would only look
        // again. (A terminal that reads as ready with nothing in it is counted by the caller.)
        return 0;
    }
    decoder_.beginRead(waitingForKeys);
    int taken = 0;
    // getch first writes what curses holds for the screen where a window has changed since the
    // last update (after a resize): that is output too, and a stop signal must be able to end
    // it. After an update there is nothing to write, and the signal mask stays as it is.
    std::optional<StopSignalsDuringOutput> stops;
    if (is_wintouched(stdscr)) {
        stops.emplace();
    }
    // Whether curses has read nothing ahead: it began with nothing of its own, and each code
    // since was a byte that starts no key it knows, which it passes on as soon as it reads it.
    // Then once the bytes counted are taken, it holds none, and asking it again (a look at the
    // terminal) can wait for the next wake-up.
    bool nothingAhead = !cursesHoldsInput_;
    // Whether getch may still hold bytes it read (a sequence it took apart) until it answers ERR.
    cursesHoldsInput_ = true;
    while (roomForKeys() || decoder_.pending()) {
        // Bytes counted and not yet taken are in the terminal or in curses' queue: getch reads
        // them without looking first. Otherwise it only looks (and answers ERR on nothing).
        readWithoutLooking(inRead > 0);
        const int code = getch();
        if (code == ERR) {
            // curses has already waited the escape delay for what follows an Escape.
            decoder_.inputRanDry();
            cursesHoldsInput_ = false;
            break;
        }
        ++taken;
        bool countedThis = false;
        if (inRead <= 0) {
            decoder_.beginRead(false);
            inRead = unreadInput(STDIN_FILENO) + 1;
            countedThis = true;
        }
        if (code == KEY_RESIZE) {
            // A resize of curses' own making (resizeterm): no byte of the terminal's, so the one
            // just counted for it is not there, and a read without a look would wait for it.
            if (countedThis) {
                --inRead;
            }
            nothingAhead = false;
            continue;
        }
        if (code >= 0 && code <= 255) {
            --inRead;
            nothingAhead = nothingAhead && !keyLeads_.test(static_cast<std::size_t>(code));
        } else {
            // A decoded key: how many bytes it took is unknown, so the read ends here.
            inRead = 0;
            nothingAhead = false;
        }
        if (code == kCtrlC) {
            decoder_.inputRanDry();
            requestStop(SIGINT);
            break;
        }
        if (code == kCtrlZ) {
            decoder_.inputRanDry();
            requestSuspend();
        } else if (code >= 0 && code <= 255) {
            decoder_.feedByte(static_cast<unsigned char>(code));
        } else {
            decoder_.feedNamed(namedKeyOfCurses(code));
        }
        if (inRead == 0 && nothingAhead && !decoder_.pending()) {
            // Every byte counted is taken and curses holds none; nothing waits for more.
            cursesHoldsInput_ = false;
            break;
        }
    }
    readWithoutLooking(false);
    if (taken > 0) {
        emptyWakeups_ = 0;
    }
    return taken;
}

void TerminalConsole::readWithoutLooking(bool yes) {
    if (yes != readsWithoutLooking_) {
        // No delay: getch looks at the terminal first. No time-out: it reads at once.
        wtimeout(stdscr, yes ? -1 : 0);
        readsWithoutLooking_ = yes;
    }
}

void TerminalConsole::followSignals() {
    throwIfStopRecorded();
    if (takeWindowChange()) {
        followWindowSize();
    }
    if (takeSuspendRequest()) {
        suspend();
    }
    if (takeContinued()) {
        // Suspended from outside: the terminal's modes and screen may have changed meanwhile.
        reset_prog_mode();
        repaint_ = true;
    }
}

void TerminalConsole::suspend() {
    {
        StopSignalsDuringOutput stops;
        endwin();
    }
    suspendJob();
    // Going on: the next update takes the terminal back (curses resumes after endwin), and the
    // size may have changed meanwhile.
    takeContinued();
    followWindowSize();
}

void TerminalConsole::waitForInput(std::optional<Milliseconds> timeout, bool waitingForKeys) {
    followSignals();
    {
        // The stop signals are let through here and in the wait alone: one held back since the
        // last wait (a wait that ends at once because input is ready delivers none) arrives now,
        // and one that comes while the screen is being written ends a write to a terminal that
        // does not read.
        StopSignalsDuringOutput stops;
        throwIfStopRecorded();
        paint();
    }
    // A signal that came while the screen was being written.
    followSignals();
    const bool reading = roomForKeys();
    // With the queue full only a hang-up is watched for; the keys wait in the terminal.
    int chore = waitChore() != nullptr ? waitChore()->waitDescriptor() : -1;
    if (chore == hungUpChore_) {
        chore = -1;
    }
    pollfd watched[2] = {{STDIN_FILENO, static_cast<short>(reading ? POLLIN : 0), 0},
                         {chore, POLLIN, 0}};
    const pollfd& input = watched[0];
    std::optional<std::chrono::nanoseconds> wait;
    if (timeout) {
        wait = *timeout;
    }
    if (reading && cursesHoldsInput_) {
        // curses holds bytes it has read that no wait on the terminal would see.
        wait = std::chrono::nanoseconds(0);
    }
    if (const std::optional<std::chrono::nanoseconds> due = lookAfterDueChore()) {
        if (due->count() == 0) {
            return;  // the chore did its work: the caller looks again and waits on
        }
        wait = wait ? std::min(*wait, *due) : *due;
    }
    timespec ts{};
    if (wait) {
        ts.tv_sec = static_cast<time_t>(wait->count() / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(wait->count() % 1'000'000'000);
    }
    int ready = ppoll(watched, 2, wait ? &ts : nullptr, waitSignalMask());
    followSignals();
    lookAfterDueChore();
    if (watched[1].revents != 0) {
        if ((watched[1].revents & POLLIN) != 0) {
            waitChore()->onReadable();
        }
        if ((watched[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // A hung-up descriptor stays "ready" for good; whoever owns it finds out on its
            // next use.
            hungUpChore_ = chore;
        }
        if (input.revents == 0) {
            // Only the chore woke the wait: the caller looks again and waits on.
            return;
        }
        --ready;
    }
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        terminalLost();
    }
    if (!reading || (input.revents == 0 && !cursesHoldsInput_)) {
        return;  // a time-out, or a signal: nothing came to read
    }
    if (takeTerminalInput(waitingForKeys) == 0 && ready > 0) {
        if (++emptyWakeups_ >= kEmptyWakeupsBeforeLoss) {
            terminalLost();
        }
    }
    // What the keys asked for (Ctrl+C, Ctrl+Z) is done now, not after the next wait.
    followSignals();
}

std::optional<std::chrono::nanoseconds> TerminalConsole::lookAfterDueChore() {
    WaitChore* chore = waitChore();
    if (chore == nullptr) {
        return std::nullopt;
    }
    const std::optional<Clock::TimePoint> due = chore->dueAt();
    if (!due) {
        return std::nullopt;
    }
    const auto left = *due - std::chrono::steady_clock::now();
    if (left.count() > 0) {
        return left;
    }
    chore->onDue();
    return std::chrono::nanoseconds(0);
}

std::string TerminalConsole::peekKey() {
    // A paste keeps keys coming without a wait: stop signals and Ctrl+C act here too.
    followSignals();
    // Only keys already queued: the terminal is read when they have run out, by the wait for a
    // key (waitForKey, readKey) and in every other wait, which keeps a queued key's way to the
    // link short.
    if (tooSmall() || decoder_.empty()) {
        return {};
    }
    return decoder_.next();
}

void TerminalConsole::idle(Milliseconds timeout) {
    waitForInput(timeout, false);
}

std::string TerminalConsole::pollKey() {
    // As peekKey.
    followSignals();
    if (tooSmall() || decoder_.empty()) {
        return {};
    }
    return decoder_.take();
}

bool TerminalConsole::waitForKey(std::optional<Milliseconds> timeout) {
    takeTerminalInput(false);
    const auto start = std::chrono::steady_clock::now();
    // While the terminal is too small keys wait, unseen, until it is large enough again.
    while (tooSmall() || decoder_.empty()) {
        std::optional<Milliseconds> left;
        if (timeout) {
            left = *timeout - std::chrono::duration_cast<Milliseconds>(
                                  std::chrono::steady_clock::now() - start);
            if (left->count() <= 0) {
                followSignals();
                present();
                return false;
            }
        }
        waitForInput(left, true);
    }
    return true;
}

void TerminalConsole::discardKeys() {
    // Also what waits in the terminal beyond the queue's room (a paste), though not without end.
    constexpr int kMostRounds = 1000;
    for (int round = 0; round < kMostRounds; ++round) {
        takeTerminalInput(false);
        decoder_.clear();
        if (unreadInput(STDIN_FILENO) == 0) {
            break;
        }
    }
}

void TerminalConsole::pause(Milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<Milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        // Keys typed meanwhile go to the queue, Ctrl+C and Ctrl+Z act, the screen follows a
        // resize.
        waitForInput(left, false);
    }
}

}  // namespace frg
