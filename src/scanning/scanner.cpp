#include "scanning/scanner.h"

#include "base/signals.h"
#include "tuning/tuning_limits.h"

namespace frg {
namespace {

enum class Leave { Next, Quit };

class Scan {
  public:
    Scan(const ScanPlan& plan, ScanLink& link, ScanInput& input, Clock& clock,
         ScanObserver& observer)
        : plan_(plan),
          link_(link),
          input_(input),
          clock_(clock),
          observer_(observer),
          lockedOut_(plan.lockedOut) {
        lockedOut_.resize(plan.channelCount, false);
    }

    ScanEnd run() {
        for (int pass = 0; plan_.passes == 0 || pass < plan_.passes; ++pass) {
            bool visitedAny = false;
            for (std::size_t index = 0; index < plan_.channelCount; ++index) {
                if (lockedOut_[index]) {
                    continue;
                }
                visitedAny = true;
                if (visit(index) == Leave::Quit) {
                    return ScanEnd::Quit;
                }
            }
            if (!visitedAny) {
                return ScanEnd::AllLockedOut;
            }
        }
        return ScanEnd::Passes;
    }

  private:
    void tune(const ScanChannel& channel) {
        if (mode_ != channel.mode) {
            link_.send(modeCommand(channel.mode));
            mode_ = channel.mode;
        }
        // The channel list has checked the frequency against the range's limits.
        link_.send(tuningCommand(receiverDigits(plan_.range, channel.channel.hz)));
    }

    Leave visit(std::size_t index) {
        const ScanChannel channel = plan_.channelAt(index);
        tune(channel);
        observer_.visited(channel, clock_.now());
        const ScanTiming& timing = plan_.timing;
        const Milliseconds settleTime = plan_.squelch ? timing.settle : timing.dwell;
        std::optional<Clock::TimePoint> settled;
        bool confirmed = false;  // the line clear asked again once the settle had passed
        std::optional<Clock::TimePoint> openedAt;
        // Until then the scan stays after a busy period; min: no such wait.
        Clock::TimePoint resumeAt = Clock::TimePoint::min();
        const auto endPeriod = [&](Clock::TimePoint at) {
            if (openedAt) {
                observer_.closed(channel, *openedAt, at);
                openedAt.reset();
            }
        };
        try {
            for (;;) {
                const Clock::TimePoint now = clock_.now();
                if (!settled) {
                    if (const std::optional<Clock::TimePoint> clear = link_.lineClearAt()) {
                        settled = *clear + settleTime;
                    }
                }
                bool sampling = settled && now >= *settled;
                if (sampling && !confirmed) {
                    confirmed = true;
                    if (const std::optional<Clock::TimePoint> clear = link_.lineClearAt();
                        clear && *clear + settleTime > now) {
                        settled = *clear + settleTime;
                        sampling = false;
                    }
                }
                if (sampling && plan_.squelch) {
                    const bool open = link_.squelchOpen();
                    if (open && !openedAt) {
                        openedAt = now;
                        resumeAt = Clock::TimePoint::min();
                        observer_.opened(channel, now);
                    } else if (!open && openedAt) {
                        endPeriod(now);
                        resumeAt = now + timing.resume;
                    }
                }
                if (sampling && !held_ && !openedAt && now >= resumeAt) {
                    return Leave::Next;
                }
                Clock::TimePoint wake = settled ? *settled : now + timing.poll;
                if (sampling) {
                    wake = plan_.squelch ? now + timing.poll : Clock::TimePoint::max();
                    if (!held_ && resumeAt > now && resumeAt < wake) {
                        wake = resumeAt;
                    }
                }
                const std::optional<char> key = input_.waitForKey(wake);
                if (!key) {
                    continue;
                }
                switch (*key) {
                    case ' ':
                        held_ = !held_;
                        observer_.held(held_);
                        break;
                    case 'l':
                    case 'L':
                        endPeriod(clock_.now());
                        lockedOut_[index] = true;
                        observer_.lockedOut(channel);
                        if (held_) {
                            held_ = false;
                            observer_.held(false);
                        }
                        return Leave::Next;
                    case 'q':
                    case 'Q':
                        endPeriod(clock_.now());
                        return Leave::Quit;
                    default:
                        break;
                }
            }
        } catch (const StopRequested&) {
            endPeriod(clock_.now());
            throw;
        }
    }

    const ScanPlan& plan_;
    ScanLink& link_;
    ScanInput& input_;
    Clock& clock_;
    ScanObserver& observer_;
    std::vector<bool> lockedOut_;
    std::optional<ReceiverMode> mode_;
    bool held_ = false;
};

}  // namespace

ScanEnd runScan(const ScanPlan& plan, ScanLink& link, ScanInput& input, Clock& clock,
                ScanObserver& observer) {
    return Scan(plan, link, input, clock, observer).run();
}

}  // namespace frg
