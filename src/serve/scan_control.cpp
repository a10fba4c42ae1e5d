/*
 * Turns requests into scanner keys by comparing the state asked for with what the scanner last
 * reported. Requests merely record what is wanted; nextKey() hands out one key a call, between
 * began() and ended().
 */
#include "serve/scan_control.h"

#include <utility>

namespace frg {

const char* scanStateName(ScanState state) {
    switch (state) {
        case ScanState::Scanning:
            return "scanning";
        case ScanState::Held:
            return "held";
        case ScanState::Stopped:
            return "stopped";
    }
    return "?";
}

ScanControl::ScanControl(std::size_t channelCount, std::vector<bool> lockedOut)
    : lockedOut_(std::move(lockedOut)) {
    // A shorter list leaves the remaining channels in; a longer one is cut.
    lockedOut_.resize(channelCount, false);
}

void ScanControl::start() {
    asked_ = ScanState::Scanning;
    allLockedOut_ = false;
}

bool ScanControl::stop(const std::string& who) {
    if (asked_ == ScanState::Stopped) {
        return false;
    }
    asked_ = ScanState::Stopped;
    lockOutAsked_ = false;
    // Between runs no name is kept, or the next run's end would report it.
    if (running_) {
        stoppedBy_ = who;
    }
    return true;
}

bool ScanControl::hold() {
    if (asked_ == ScanState::Stopped) {
        return false;
    }
    asked_ = ScanState::Held;
    return true;
}

bool ScanControl::lockOut() {
    if (asked_ == ScanState::Stopped) {
        return false;
    }
    // As scan's key: the channel is left, and a hold with it.
    lockOutAsked_ = true;
    asked_ = ScanState::Scanning;
    return true;
}

void ScanControl::began() {
    running_ = true;
    held_ = false;
}

std::optional<std::string> ScanControl::ended(ScanEnd end) {
    running_ = false;
    held_ = false;
    lockOutAsked_ = false;
    if (end == ScanEnd::AllLockedOut) {
        asked_ = ScanState::Stopped;
        allLockedOut_ = true;
    }
    return std::exchange(stoppedBy_, std::nullopt);
}

std::optional<char> ScanControl::nextKey() {
    if (!running_) {
        return std::nullopt;
    }
    if (asked_ == ScanState::Stopped) {
        return 'q';
    }
    // Before the hold's toggle: lockOut() while held leaves held_ true and asked_ Scanning, so 'l'
    // goes first, then ' ' only if held_ is still true.
    if (lockOutAsked_) {
        lockOutAsked_ = false;
        return 'l';
    }
    // The space toggles, so it is due only while the two differ; heldNow() settles it.
    if ((asked_ == ScanState::Held) != held_) {
        return ' ';
    }
    return std::nullopt;
}

}  // namespace frg
