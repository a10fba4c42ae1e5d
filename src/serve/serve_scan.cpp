/*
 * Runs the scan for serve and keeps what the pages show of it. run() works on a copy of the plan
 * that starts at the channel and with the lockouts held in control_, so a stopped scan can resume.
 * During the run the nested Watcher receives each event, updates the core, the shown state and the
 * record, and signals changes. view(), takeNewActivity() and picture() then read that state.
 */
#include "serve/serve_scan.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

#include "base/failure.h"
#include "base/signals.h"
#include "occupancy/log_time.h"
#include "occupancy/occupancy_svg.h"

namespace frg {

// Two things tie this object down: record_'s callback captures `this`, and the core keeps a
// pointer to control_. The object must therefore stay where it was built. timestamp_ must be
// initialized before record_, which moves from the same parameter.
ServeScan::ServeScan(const ScanPlan& plan, const RunSource& source, ServeCore& core,
                     ReceiverLink& link, Clock& clock, SquelchOpen polarity, Timestamp timestamp,
                     LineSink activity, const SquelchWatch* watch)
    : plan_(plan),
      source_(source),
      clock_(clock),
      timestamp_(timestamp),
      control_(plan.channelCount, plan.lockedOut),
      record_(clock, std::move(timestamp),
              [this, activity = std::move(activity)](const std::string& line) {
                  activity(line);
                  heard_.add(line);
              }),
      link_(link, clock, source.squelch, polarity, watch),
      watcher_(*this, core) {
    core.attachScan(control_);
}

ScanEnd ServeScan::run(ScanInput& input) {
    ScanPlan plan = plan_;
    plan.startAt = control_.startAt();
    plan.lockedOut = control_.lockedOut();
    plan.channelAt = [this](std::size_t index) {
        control_.visiting(index);
        // An index that does not rise means the list has wrapped: after 2, 3, 0 the step from 3 to
        // 0 counts one pass. With a single channel, each visit after the first is a pass.
        if (lastIndex_ && index <= *lastIndex_) {
            ++passes_;
        }
        lastIndex_ = index;
        // Asks the member plan_, not the local copy: the copy's channelAt is this very lambda and
        // would call itself without end.
        return plan_.channelAt(index);
    };
    control_.began();
    changed();
    record_.runStarted(plan, source_);
    ScanEnd end = ScanEnd::Quit;
    try {
        ScanObservers observers;
        observers.add(watcher_);
        for (ScanObserver* observer : more_) {
            observers.add(*observer);
        }
        end = runScan(plan, link_, input, clock_, observers);
    } catch (const StopRequested&) {
        open_.reset();
        control_.ended(ScanEnd::Quit);
        changed();
        record_.runEnded();
        throw;
    } catch (const Failure&) {
        open_.reset();
        control_.ended(ScanEnd::Quit);
        // The run ends here, unless the log itself is what failed.
        try {
            record_.runEnded();
        } catch (const Failure&) {
        }
        // Rethrows the failure that ended the scan; one thrown by runEnded() has been dropped
        // above so that it cannot hide the cause.
        throw;
    }
    stoppedBy_ = control_.ended(end);
    busy_ = false;
    open_.reset();
    changed();
    // A scan stopped by someone is logged with that name; any other end is logged as a plain end
    // of the run.
    if (stoppedBy_) {
        record_.stoppedBy(*stoppedBy_);
    } else {
        record_.runEnded();
    }
    return end;
}

void ServeScan::Watcher::visited(const ScanChannel& channel, Clock::TimePoint at) {
    core_.scanTuned(channel);
    scan_.channel_ = channel;
    scan_.visits_.push_back(at);
    // Keeps about three seconds of visits for the rate, but never drops below two, or a slow scan
    // would have none. Visits at 0, 1000 and 5000 ms leave the last two, giving 0.25 a second.
    while (scan_.visits_.size() > 2 && at - scan_.visits_.front() > Milliseconds(3000)) {
        scan_.visits_.pop_front();
    }
    ++scan_.steps_;
    scan_.record_.visited(channel, at);
}

void ServeScan::Watcher::tick(Clock::TimePoint now) {
    scan_.record_.tick(now);
}

void ServeScan::Watcher::opened(const ScanChannel& channel, Clock::TimePoint at) {
    scan_.busy_ = true;
    scan_.open_ = OpenPeriod{channel, at};
    scan_.changed();
    scan_.record_.opened(channel, at);
}

void ServeScan::Watcher::closed(const ScanChannel& channel, Clock::TimePoint opened,
                                Clock::TimePoint closed) {
    scan_.busy_ = false;
    scan_.open_.reset();
    scan_.changed();
    const std::chrono::duration<double> open = closed - opened;
    scan_.activity_.push_front({scan_.timestamp_(opened), channel.channel.hz, channel.mode,
                                channel.channel.name, open.count()});
    if (scan_.activity_.size() > kActivityKept) {
        scan_.activity_.pop_back();
    }
    // takeNewActivity() reads this many entries from the front, so the count must not exceed what
    // is kept once old entries have been dropped.
    scan_.newActivity_ = std::min(scan_.newActivity_ + 1, scan_.activity_.size());
    scan_.record_.closed(channel, opened, closed);
}

void ServeScan::Watcher::held(bool on) {
    scan_.control_.heldNow(on);
    scan_.changed();
    scan_.record_.held(on);
}

void ServeScan::Watcher::lockedOut(const ScanChannel& channel) {
    // 'l' during a look at the priority channel locks that one out, not the list's channel.
    if (scan_.plan_.channelAt(scan_.control_.startAt()).channel.hz == channel.channel.hz) {
        scan_.control_.lockedOutNow();
    }
    scan_.changed();
    scan_.record_.lockedOut(channel);
}

ScanView ServeScan::view() const {
    ScanView view;
    view.state = scanStateName(control_.state());
    if (channel_) {
        view.hz = channel_->channel.hz;
        view.mode = channel_->mode;
        view.name = channel_->channel.name;
    }
    view.busy = busy_;
    const std::vector<bool>& lockedOut = control_.lockedOut();
    view.lockedOut = static_cast<std::size_t>(std::count(lockedOut.begin(), lockedOut.end(), true));
    view.channels = lockedOut.size();
    // Shown only while stopped, so the name from an earlier stop does not linger once the scan
    // runs again.
    view.stoppedBy = control_.state() == ScanState::Stopped ? stoppedBy_ : std::nullopt;
    view.allLockedOut = control_.allLockedOut();
    view.passes = passes_;
    if (visits_.size() >= 2) {
        const std::chrono::duration<double> span = visits_.back() - visits_.front();
        // The visits enclose one interval fewer than their number: 31 visits over 3 s make 10 a
        // second. A span of zero gives 0 instead of a division by zero.
        view.rate = span.count() > 0 ? static_cast<double>(visits_.size() - 1) / span.count() : 0;
    }
    return view;
}

std::vector<ActivityEntry> ServeScan::activity() const {
    return {activity_.begin(), activity_.end()};
}

// The entries come newest first and also stay in activity_; only the count of unseen ones is
// reset.
std::vector<ActivityEntry> ServeScan::takeNewActivity() {
    std::vector<ActivityEntry> fresh(activity_.begin(),
                                     activity_.begin() + static_cast<std::ptrdiff_t>(newActivity_));
    newActivity_ = 0;
    return fresh;
}

const ScanPicture& ServeScan::picture() {
    const Clock::TimePoint now = clock_.now();
    const std::optional<Clock::TimePoint> opened =
        open_ ? std::optional(open_->opened) : std::nullopt;
    // Redrawn when a line was heard, when a channel opened or closed, or when the drawing has aged
    // by kPictureRedrawn, since an open period grows without any new line. Otherwise the kept
    // picture is returned.
    if (!picture_ || heard_.added() != pictureAdded_ || opened != pictureOpened_ ||
        now - pictureAt_ >= kPictureRedrawn) {
        const std::optional<LogTime> at = parseLogTime(timestamp_(now));
        // A period still open is passed as a line of its own, lasting until now, so that it counts
        // before it has closed.
        const Occupancy occupancy = heard_.occupancyAt(
            at, open_ ? activityLine(timestamp_(open_->opened), open_->channel, now - open_->opened)
                      : std::string());
        picture_ = ScanPicture{occupancySvg(occupancy, at ? std::optional(at->ms) : std::nullopt),
                               occupancyText(occupancy, 5)};
        pictureAdded_ = heard_.added();
        pictureOpened_ = opened;
        pictureAt_ = now;
    }
    return *picture_;
}

bool lineTakesNext(ReceiverLink& link, Clock& clock) {
    // The link must have room for one whole command, so none is handed over in part. The answer
    // turns true one lineTime(1) before the line is free, not only once it has fallen idle.
    return link.allPassed() && link.hasRoomFor(std::tuple_size_v<ReceiverCommand>) &&
           link.lineFreeAt() - ReceiverLink::lineTime(1) <= clock.now();
}

}  // namespace frg
