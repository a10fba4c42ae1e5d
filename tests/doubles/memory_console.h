#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "doubles/manual_clock.h"

namespace frg {

// Thrown when the program waits for a key and the script has none left: the end of a test.
class ScriptEnded : public std::exception {
  public:
    const char* what() const noexcept override { return "no scripted key left"; }
};

// A console in memory for tests: the cells are kept as drawn, keys come from a script, and
// waiting moves the manual clock on to the next scripted key. Every wait runs the wait chore's
// own work at its times (WaitChore::dueAt) on the way.
class MemoryConsole final : public Console {
  public:
    explicit MemoryConsole(ManualClock& clock) : clock_(clock) {}

    // Queues a key (one character, or 0 and a scan code) that arrives `after` the key queued
    // before it, or after the clock's current time when that is later.
    void pressKey(std::string key, Milliseconds after = Milliseconds(0));
    // Queues each character of `keys` as a key of its own, arriving now.
    void typeKeys(std::string_view keys);
    // Runs `action` just before the key queued last is taken, when the screen shows what it
    // showed while that key was awaited.
    void whenTaken(std::function<void()> action);
    // Called at the start of every pause, with its length.
    std::function<void(Milliseconds)> onPause;
    // Called at every flush, when a real console would show the screen as it is now.
    std::function<void()> onFlush;

    void flush() override;
    std::string pollKey() override;
    std::string peekKey() override;
    bool waitForKey(std::optional<Milliseconds> timeout) override;
    void discardKeys() override;
    void pause(Milliseconds duration) override;
    void idle(Milliseconds timeout) override;
    // Called at every idle, with its timeout.
    std::function<void(Milliseconds)> onIdle;

    std::size_t keysLeft() const { return keys_.size(); }
    // Every pause so far, in order.
    const std::vector<Milliseconds>& pauses() const { return pauses_; }

  private:
    // Moves the clock on to `until`, or to the chore's time when that comes first and then
    // runs it; answers whether `until` was reached.
    bool advanceTowards(Clock::TimePoint until);
    struct ScriptedKey {
        Clock::TimePoint at;
        std::string key;
        std::function<void()> before;
    };
    ManualClock& clock_;
    std::deque<ScriptedKey> keys_;
    std::vector<Milliseconds> pauses_;
};

}  // namespace frg
