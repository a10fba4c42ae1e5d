/*
 * Plays a script of keys against a manual clock, so waits cost no real time. Tests queue keys with
 * due times; waitForKey() moves the clock to the next one, or throws ScriptEnded when none is
 * left, and pollKey() hands it over. Waits move time through advanceTowards(), which also runs the
 * wait chore when due.
 */
#include "doubles/memory_console.h"

#include <utility>

namespace frg {

void MemoryConsole::pressKey(std::string key, Milliseconds after) {
    Clock::TimePoint from = clock_.now();
    // Delays add up from the last queued key if that is still to come.
    if (!keys_.empty() && keys_.back().at > from) {
        from = keys_.back().at;
    }
    keys_.push_back({from + after, std::move(key), {}});
}

void MemoryConsole::typeKeys(std::string_view keys) {
    for (char c : keys) {
        pressKey(std::string(1, c));
    }
}

void MemoryConsole::whenTaken(std::function<void()> action) {
    if (!keys_.empty()) {
        keys_.back().before = std::move(action);
    }
}

std::string MemoryConsole::pollKey() {
    if (keys_.empty() || keys_.front().at > clock_.now()) {
        return {};
    }
    ScriptedKey next = std::move(keys_.front());
    // Off the queue before its action runs, so the action can queue keys.
    keys_.pop_front();
    if (next.before) {
        next.before();
    }
    return next.key;
}

std::string MemoryConsole::peekKey() {
    if (keys_.empty() || keys_.front().at > clock_.now()) {
        return {};
    }
    return keys_.front().key;
}

// Goes no further than the chore's due time, so pause() and waitForKey() loop, while idle() takes
// a single step.
bool MemoryConsole::advanceTowards(Clock::TimePoint until) {
    std::optional<Clock::TimePoint> due;
    if (waitChore() != nullptr) {
        due = waitChore()->dueAt();
    }
    const Clock::TimePoint next = due && *due < until ? *due : until;
    if (next > clock_.now()) {
        // Rounds up: a remainder cut to 0 ms would never reach the end.
        clock_.advance(std::chrono::ceil<Milliseconds>(next - clock_.now()));
    }
    if (due && *due <= clock_.now()) {
        waitChore()->onDue();
    }
    return clock_.now() >= until;
}

bool MemoryConsole::waitForKey(std::optional<Milliseconds> timeout) {
    const Clock::TimePoint end =
        timeout ? clock_.now() + *timeout : Clock::TimePoint::max() - std::chrono::hours(1);
    for (;;) {
        if (keys_.empty()) {
            throw ScriptEnded();
        }
        const Clock::TimePoint due = keys_.front().at;
        if (due <= clock_.now()) {
            return true;
        }
        if (clock_.now() >= end) {
            return false;
        }
        advanceTowards(std::min(due, end));
    }
}

void MemoryConsole::discardKeys() {
    while (!keys_.empty() && keys_.front().at <= clock_.now()) {
        keys_.pop_front();
    }
}

void MemoryConsole::flush() {
    if (onFlush) {
        onFlush();
    }
}

void MemoryConsole::pause(Milliseconds duration) {
    pauses_.push_back(duration);
    if (onPause) {
        onPause(duration);
    }
    const Clock::TimePoint end = clock_.now() + duration;
    while (!advanceTowards(end)) {
    }
}

void MemoryConsole::idle(Milliseconds timeout) {
    if (onIdle) {
        onIdle(timeout);
    }
    advanceTowards(clock_.now() + timeout);
}

}  // namespace frg
