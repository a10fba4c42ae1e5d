#include "doubles/memory_console.h"

#include <utility>

namespace frg {

void MemoryConsole::pressKey(std::string key, Milliseconds after) {
    Clock::TimePoint from = clock_.now();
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
    keys_.pop_front();
    if (next.before) {
        next.before();
    }
    return next.key;
}

bool MemoryConsole::waitForKey(std::optional<Milliseconds> timeout) {
    if (keys_.empty()) {
        throw ScriptEnded();
    }
    const Clock::TimePoint due = keys_.front().at;
    if (due <= clock_.now()) {
        return true;
    }
    if (timeout && clock_.now() + *timeout < due) {
        clock_.advance(*timeout);
        return false;
    }
    clock_.advance(std::chrono::duration_cast<Milliseconds>(due - clock_.now()));
    return true;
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
    clock_.advance(duration);
}

}  // namespace frg
