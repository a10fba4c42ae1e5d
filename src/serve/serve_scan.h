// The scan in `serve`: the scanner of `scan` over the plan of --scan or --search, on serve's
// link, its state in a ScanControl that the request core (and the page) act on. The waits are
// the caller's (serve's loop, a test's manual clock): the scanner's input.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/line_sink.h"
#include "link/receiver_link.h"
#include "occupancy/kept_log.h"
#include "scanning/log_records.h"
#include "scanning/scan_on_link.h"
#include "scanning/scan_record.h"
#include "scanning/scanner.h"
#include "serve/page_messages.h"
#include "serve/scan_control.h"
#include "serve/serve_core.h"

namespace frg {

// What the scan has heard, drawn as `frg9600 report --svg` draws a log, and the same in words
// (occupancyText).
struct ScanPicture {
    std::string svg;
    std::string text;
};

class ServeScan {
  public:
    // A picture is drawn again once something more is logged, or this long after the last.
    static constexpr Milliseconds kPictureRedrawn{10'000};

    // `plan` (and the channels it refers to) must outlive the scan. Attaches the control to
    // `core`, which from then on answers `f` and `m` with the channel the scan is on.
    // Each run is recorded in `activity` as scan records it, its start told by `source`.
    // `watch` (which must outlive the scan) tells whether the squelch's changes end the
    // scanner's waits (the caller's input then ends them); none: the squelch is sampled.
    ServeScan(const ScanPlan& plan, const RunSource& source, ServeCore& core, ReceiverLink& link,
              Clock& clock, SquelchOpen polarity, Timestamp timestamp, LineSink activity,
              const SquelchWatch* watch = nullptr);

    // `observer` is told what the scanner tells too, after the scan's own record (the lockout
    // and store files, the hooks); it must outlive the scan.
    void alsoTell(ScanObserver& observer) { more_.push_back(&observer); }

    ScanControl& control() { return control_; }
    const ScanRecord& record() const { return record_; }

    // Runs the scanner from where the control says until it ends (stopped, every channel
    // locked out), `input` its waits and keys: the control's nextKey() whenever it has one.
    // The run's start is recorded, and its end, or who stopped it when a request did
    // ("# stopped-by"). Answers the end; StopRequested and the link's Failure pass through.
    ScanEnd run(ScanInput& input);
    // Who stopped the last run, when a request did.
    const std::optional<std::string>& stoppedBy() const { return stoppedBy_; }

    // What a page shows of the scan now.
    ScanView view() const;
    // Grows when the state, busy, held or the lockouts change (to be shown at once), and with
    // each channel visited (to be shown at most 10 times a second).
    std::uint64_t changes() const { return changes_; }
    std::uint64_t steps() const { return steps_; }
    // The last 200 busy periods, newest first; and those since the last call, newest first.
    std::vector<ActivityEntry> activity() const;
    std::vector<ActivityEntry> takeNewActivity();
    // The picture of the lines the scan has logged (the latest ones: KeptScanLog), the run
    // that is going and the busy period still open drawn up to now; the last one drawn while
    // it is still fresh (no line logged, no period opened since, within kPictureRedrawn).
    const ScanPicture& picture();

  private:
    // What the scanner tells, to the control, the core and the record.
    class Watcher final : public ScanObserver {
      public:
        Watcher(ServeScan& scan, ServeCore& core) : scan_(scan), core_(core) {}
        void visited(const ScanChannel& channel, Clock::TimePoint at) override;
        void opened(const ScanChannel& channel, Clock::TimePoint at) override;
        void closed(const ScanChannel& channel, Clock::TimePoint opened,
                    Clock::TimePoint closed) override;
        void held(bool on) override;
        void lockedOut(const ScanChannel& channel) override;
        void tick(Clock::TimePoint now) override;

      private:
        ServeScan& scan_;
        ServeCore& core_;
    };
    void changed() { ++changes_; }

    static constexpr std::size_t kActivityKept = 200;

    const ScanPlan& plan_;
    RunSource source_;
    Clock& clock_;
    Timestamp timestamp_;
    ScanControl control_;
    KeptScanLog heard_;  // what record_ logs
    ScanRecord record_;
    LinkForScan link_;
    Watcher watcher_;
    std::optional<std::string> stoppedBy_;
    std::vector<ScanObserver*> more_;
    std::optional<ScanChannel> channel_;  // the one it is on, or was on last
    bool busy_ = false;
    // The busy period still open: its channel and when it opened.
    struct OpenPeriod {
        ScanChannel channel;
        Clock::TimePoint opened;
    };
    std::optional<OpenPeriod> open_;
    std::optional<std::size_t> lastIndex_;
    std::size_t passes_ = 0;
    std::deque<Clock::TimePoint> visits_;  // of the last few seconds, for the rate
    std::deque<ActivityEntry> activity_;   // newest first
    std::size_t newActivity_ = 0;          // of those, not yet taken
    std::uint64_t changes_ = 0;
    std::uint64_t steps_ = 0;
    std::optional<ScanPicture> picture_;
    std::uint64_t pictureAdded_ = 0;                 // the lines logged when it was drawn
    std::optional<Clock::TimePoint> pictureOpened_;  // the open period's start it drew
    Clock::TimePoint pictureAt_{};
};

// Whether the line takes the next command of the core now: once the one before has left it
// but for its last byte, so that the line is never more than one command behind the latest
// request, and does not stand idle for the time it takes to wake up and hand over.
bool lineTakesNext(ReceiverLink& link, Clock& clock);

}  // namespace frg
