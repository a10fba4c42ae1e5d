// What a scan tells the user: one activity line per busy period, the status line while it
// runs, the summary at its end.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "base/line_sink.h"
#include "base/message_text.h"
#include "scanning/log_records.h"
#include "scanning/scanner.h"

namespace frg {

// ISO 8601 local time with the UTC offset, to the second, of an instant of the scan's clock:
// "2026-12-21T03:04:05+01:00".
using Timestamp = std::function<std::string(Clock::TimePoint)>;

// One busy period, tab-separated, line end included: when it opened, MHz (four decimals),
// the mode word, the name, seconds open (one decimal). A tab or another control byte (C0,
// DEL) in the name becomes one space, so that the line always has its five columns; the name
// is never cut.
// "2026-12-21T03:04:05+01:00\t145.5125\tfm-narrow\tCalling\t12.3\n".
std::string activityLine(const std::string& openedAt, const ScanChannel& channel,
                         Clock::TimePoint::duration open);

// Collects what the scan tells: to `activity` (the log) an activity line as each busy period
// ends and the records of the run (log_records.h): its start and end, holds, lockouts and who
// stopped it; and, when `status` is given, the status line (no line end; the sink puts it at
// the start of its line) at most every 100 ms and at once when busy, held or locked out
// changes. A channel's name there and in the summary is escaped for `charset`
// (escapedForMessage), in the status line cut after 24 characters. While held the status line tells
// for how long ("held 1:05") where it tells the rate otherwise.
class ScanRecord final : public ScanObserver {
  public:
    ScanRecord(Clock& clock, Timestamp timestamp, LineSink activity, LineSink status = {},
               Charset charset = Charset::Ascii);

    void visited(const ScanChannel& channel, Clock::TimePoint at) override;
    void opened(const ScanChannel& channel, Clock::TimePoint at) override;
    void closed(const ScanChannel& channel, Clock::TimePoint opened,
                Clock::TimePoint closed) override;
    void held(bool on) override;
    void lockedOut(const ScanChannel& channel) override;
    void tick(Clock::TimePoint now) override;

    // The run's records: its start (before the first channel), with a lockout record for each
    // channel the plan locks out from the start; its end, or who stopped it (which ends it).
    void runStarted(const ScanPlan& plan, const RunSource& source);
    void runEnded();
    void stoppedBy(const std::string& who);

    // "Channels visited: N in S s (R a second)", then "Busy periods: N" and one line per
    // channel that had any, in the order of frequency, with its periods and the seconds they
    // were open: "  145.5125 MHz  fm-narrow  Calling  3  41.2 s".
    std::string summary() const;

  private:
    void showStatus(bool now);
    std::string now() const;

    Clock& clock_;
    Timestamp timestamp_;
    LineSink activity_;
    LineSink status_;
    Charset charset_;
    Clock::TimePoint start_;
    std::size_t visits_ = 0;
    // The rate shown: visits since the window began.
    Clock::TimePoint windowStart_;
    std::size_t windowVisits_ = 0;
    double rate_ = 0;
    Clock::TimePoint lastStatus_;
    ScanChannel current_{};
    bool busy_ = false;
    bool held_ = false;
    Clock::TimePoint heldSince_;
    struct Periods {
        std::string name;
        int count = 0;
        Clock::TimePoint::duration open{};
    };
    std::map<std::pair<std::int64_t, std::string>, Periods> periods_;
};

}  // namespace frg
