#include "serve/serve_scan.h"

#include <tuple>
#include <utility>

#include "base/failure.h"
#include "base/signals.h"

namespace frg {

ServeScan::ServeScan(const ScanPlan& plan, const RunSource& source, ServeCore& core,
                     ReceiverLink& link, Clock& clock, SquelchOpen polarity, Timestamp timestamp,
                     LineSink activity)
    : plan_(plan),
      source_(source),
      clock_(clock),
      control_(plan.channelCount, plan.lockedOut),
      record_(clock, std::move(timestamp), std::move(activity)),
      link_(link, clock, source.squelch, polarity),
      watcher_(control_, core, record_) {
    core.attachScan(control_);
}

ScanEnd ServeScan::run(ScanInput& input) {
    ScanPlan plan = plan_;
    plan.startAt = control_.startAt();
    plan.lockedOut = control_.lockedOut();
    plan.channelAt = [this](std::size_t index) {
        control_.visiting(index);
        return plan_.channelAt(index);
    };
    control_.began();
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
        control_.ended(ScanEnd::Quit);
        record_.runEnded();
        throw;
    } catch (const Failure&) {
        control_.ended(ScanEnd::Quit);
        // The run ends here, unless the log itself is what failed.
        try {
            record_.runEnded();
        } catch (const Failure&) {
        }
        throw;
    }
    stoppedBy_ = control_.ended(end);
    if (stoppedBy_) {
        record_.stoppedBy(*stoppedBy_);
    } else {
        record_.runEnded();
    }
    return end;
}

void ServeScan::Watcher::visited(const ScanChannel& channel, Clock::TimePoint at) {
    core_.scanTuned(channel);
    record_.visited(channel, at);
}

void ServeScan::Watcher::tick(Clock::TimePoint now) {
    record_.tick(now);
}

void ServeScan::Watcher::opened(const ScanChannel& channel, Clock::TimePoint at) {
    record_.opened(channel, at);
}

void ServeScan::Watcher::closed(const ScanChannel& channel, Clock::TimePoint opened,
                                Clock::TimePoint closed) {
    record_.closed(channel, opened, closed);
}

void ServeScan::Watcher::held(bool on) {
    control_.heldNow(on);
    record_.held(on);
}

void ServeScan::Watcher::lockedOut(const ScanChannel& channel) {
    control_.lockedOutNow();
    record_.lockedOut(channel);
}

bool lineTakesNext(ReceiverLink& link, Clock& clock) {
    return link.allPassed() && link.hasRoomFor(std::tuple_size_v<ReceiverCommand>) &&
           link.lineFreeAt() - ReceiverLink::lineTime(1) <= clock.now();
}

}  // namespace frg
