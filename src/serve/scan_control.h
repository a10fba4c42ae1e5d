// Who wins the line while `serve` scans: the scan's state as clients and pages asked for it,
// and the key that brings the running scanner there. Pure: no link, no clock.
//
//   state                    scanning, held or stopped, as asked
//   start stop hold lockOut  the requests (a page's buttons, the protocol's scan command, a
//                            taken tuning or mode request, which stops)
//   wantsToRun began ended   the loop's side: when to run the scanner, and its end
//   nextKey                  the scanner's side: the key it is to take now
//   visiting heldNow lockedOutNow   what the scanner tells as it goes
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "scanning/scanner.h"

namespace frg {

enum class ScanState { Scanning, Held, Stopped };

// "scanning", "held", "stopped".
const char* scanStateName(ScanState state);

class ScanControl {
  public:
    // The scan over `channelCount` channels, those of `lockedOut` left out from the start; it
    // is to run from the start.
    ScanControl(std::size_t channelCount, std::vector<bool> lockedOut);

    // The state asked for last; the scanner is there once it has taken nextKey().
    ScanState state() const { return asked_; }

    // Scanning from held (it goes on from its channel) or from stopped (it runs again from the
    // channel it was on). Nothing while scanning.
    void start();
    // Stopped, by `who` ("client 127.0.0.1:40112"); the receiver stays where the scan left it.
    // False, and nothing changes, when it was stopped already.
    bool stop(const std::string& who);
    // Held on its channel, the squelch still watched. False while stopped.
    bool hold();
    // The channel it is on locked out for the rest of the run, and on to the next (scanning,
    // also from held). False while stopped.
    bool lockOut();
    // Every channel is locked out: the scan has stopped by itself.
    bool allLockedOut() const { return allLockedOut_; }

    // The loop's side: the scanner is to run (stopped, and started since).
    bool wantsToRun() const { return !running_ && asked_ != ScanState::Stopped; }
    // Where the next run begins, and the channels it leaves out.
    std::size_t startAt() const { return current_; }
    const std::vector<bool>& lockedOut() const { return lockedOut_; }
    void began();
    // The scanner has returned. Who stopped it, when a request did: taken off.
    std::optional<std::string> ended(ScanEnd end);

    // The scanner's side: the key (scan's keys: ' ', 'l', 'q') that brings it where it was
    // asked, or nothing.
    std::optional<char> nextKey();
    void visiting(std::size_t index) { current_ = index; }
    void heldNow(bool on) { held_ = on; }
    void lockedOutNow() { lockedOut_[current_] = true; }

  private:
    std::vector<bool> lockedOut_;
    std::size_t current_ = 0;
    ScanState asked_ = ScanState::Scanning;
    bool running_ = false;
    bool held_ = false;  // the scanner's own
    bool lockOutAsked_ = false;
    bool allLockedOut_ = false;
    std::optional<std::string> stoppedBy_;
};

}  // namespace frg
