// The scan on the program's ReceiverLink and the system's clock, for every program that scans
// (scan, serve --scan): the scanner's view of the link, and the wall-clock time of its records.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "link/receiver_link.h"
#include "scanning/scan_record.h"
#include "scanning/scanner.h"
#include "scanning/squelch.h"

namespace frg {

// The squelch line's watch where the device can wait for the line's change (ModemLineWatch):
// the scan's view of the link tells from it whether a change wakes the wait, and the waits
// watch its descriptor. `tell` takes the --verbose lines (nothing without --verbose).
class SquelchWatch {
  public:
    // `watch` is the link's, or nothing where the device cannot wait for a change. Tells
    // which way the squelch is followed.
    SquelchWatch(ModemLineWatch* watch, SquelchLine line, std::function<void(std::string)> tell);
    bool watching() const { return watch_ != nullptr; }
    int descriptor() const { return watch_ != nullptr ? watch_->descriptor() : -1; }
    // The descriptor is readable: the change is taken; a watch that failed is given up (and
    // that told).
    void onReadable();

  private:
    void say(const std::string& what) const;
    ModemLineWatch* watch_;
    SquelchLine line_;
    std::function<void(std::string)> tell_;
};

// The input a squelch line is, as the link names it (DCD for none).
ModemLine modemLineOf(SquelchLine line);

// The scan's view of the link: commands handed over without waiting, when the line is free from
// the link's own reckoning, the squelch from one modem-status input, whose changes end the scan's
// waits while `watch` (if any) watches it.
class LinkForScan final : public ScanLink {
  public:
    LinkForScan(ReceiverLink& link, Clock& clock, SquelchLine line, SquelchOpen polarity,
                const SquelchWatch* watch = nullptr)
        : link_(link), clock_(clock), line_(line), polarity_(polarity), watch_(watch) {}

    // Hands the command over. The scan hands over one channel's commands at a time, far below
    // the queue's bound; should the queue still be full, the wait is writeByte's, with its
    // time-outs, and a stop signal ends it.
    void send(const ReceiverCommand& command) override;
    std::optional<Clock::TimePoint> lineFreeAt() override;
    bool squelchOpen() override { return isSquelchOpen(link_.modemInputs(), line_, polarity_); }
    bool squelchChangesWake() const override { return watch_ != nullptr && watch_->watching(); }

  private:
    ReceiverLink& link_;
    Clock& clock_;
    SquelchLine line_;
    SquelchOpen polarity_;
    const SquelchWatch* watch_;
};

// ISO 8601 local time with the offset, of an instant of the steady clock `clock`:
// "2026-12-21T03:04:05+01:00".
Timestamp wallClockTimestamp(const Clock& clock);

}  // namespace frg
