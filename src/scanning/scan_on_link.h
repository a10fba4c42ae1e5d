// The scan on the program's ReceiverLink and the system's clock, for every program that scans
// (scan, serve --scan): the scanner's view of the link, and the wall-clock time of its records.
#pragma once

#include <optional>

#include "base/clock.h"
#include "link/receiver_link.h"
#include "scanning/scan_record.h"
#include "scanning/scanner.h"
#include "scanning/squelch.h"

namespace frg {

// The scan's view of the link: commands handed over without waiting, when the line is free from the
// link's own reckoning, the squelch from one modem-status input.
class LinkForScan final : public ScanLink {
  public:
    LinkForScan(ReceiverLink& link, Clock& clock, SquelchLine line, SquelchOpen polarity)
        : link_(link), clock_(clock), line_(line), polarity_(polarity) {}

    // Hands the command over. The scan hands over one channel's commands at a time, far below
    // the queue's bound; should the queue still be full, the wait is writeByte's, with its
    // time-outs, and a stop signal ends it.
    void send(const ReceiverCommand& command) override;
    std::optional<Clock::TimePoint> lineFreeAt() override;
    bool squelchOpen() override { return isSquelchOpen(link_.modemInputs(), line_, polarity_); }

  private:
    ReceiverLink& link_;
    Clock& clock_;
    SquelchLine line_;
    SquelchOpen polarity_;
};

// ISO 8601 local time with the offset, of an instant of the steady clock `clock`:
// "2026-12-21T03:04:05+01:00".
Timestamp wallClockTimestamp(const Clock& clock);

}  // namespace frg
