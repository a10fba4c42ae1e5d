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

    // One channel's stay: the settle from the line clear, then the squelch sampled.
    struct Stay {
        std::size_t index = 0;
        ScanChannel channel{};
        std::optional<Clock::TimePoint> settled;
        bool confirmed = false;  // the line clear asked again once the settle had passed
        bool sampling = false;   // the settle has passed: the squelch is followed
        std::optional<Clock::TimePoint> openedAt;
        // Until then the scan stays after a busy period; min: no such wait.
        Clock::TimePoint resumeAt = Clock::TimePoint::min();
    };

    Leave visit(std::size_t index) {
        Stay stay;
        stay.index = index;
        stay.channel = plan_.channelAt(index);
        tune(stay.channel);
        observer_.visited(stay.channel, clock_.now());
        try {
            for (;;) {
                const Clock::TimePoint now = clock_.now();
                if (sample(stay, now)) {
                    return Leave::Next;
                }
                if (const std::optional<char> key = input_.waitForKey(wakeAt(stay, now))) {
                    if (const std::optional<Leave> leave = onKey(stay, *key)) {
                        return *leave;
                    }
                }
            }
        } catch (const StopRequested&) {
            endPeriod(stay, clock_.now());
            throw;
        }
    }

    // Follows the line clear and, once the receiver has settled, the squelch, at `now`: true
    // when the stay is over (settled, not held, quiet, past the resume wait).
    bool sample(Stay& stay, Clock::TimePoint now) {
        const Milliseconds settleTime = plan_.squelch ? plan_.timing.settle : plan_.timing.dwell;
        if (!stay.settled) {
            if (const std::optional<Clock::TimePoint> clear = link_.lineClearAt()) {
                stay.settled = *clear + settleTime;
            }
        }
        stay.sampling = stay.settled && now >= *stay.settled;
        if (stay.sampling && !stay.confirmed) {
            stay.confirmed = true;
            if (const std::optional<Clock::TimePoint> clear = link_.lineClearAt();
                clear && *clear + settleTime > now) {
                stay.settled = *clear + settleTime;
                stay.sampling = false;
            }
        }
        if (stay.sampling && plan_.squelch) {
            const bool open = link_.squelchOpen();
            if (open && !stay.openedAt) {
                stay.openedAt = now;
                stay.resumeAt = Clock::TimePoint::min();
                observer_.opened(stay.channel, now);
            } else if (!open && stay.openedAt) {
                endPeriod(stay, now);
                stay.resumeAt = now + plan_.timing.resume;
            }
        }
        return stay.sampling && !held_ && !stay.openedAt && now >= stay.resumeAt;
    }

    // When to sample next: the settle's end, then every `poll` while the squelch is followed
    // (never without a squelch, where only a key ends a held stay), or the resume wait's end.
    Clock::TimePoint wakeAt(const Stay& stay, Clock::TimePoint now) const {
        if (!stay.sampling) {
            return stay.settled ? *stay.settled : now + plan_.timing.poll;
        }
        Clock::TimePoint wake = plan_.squelch ? now + plan_.timing.poll : Clock::TimePoint::max();
        if (!held_ && stay.resumeAt > now && stay.resumeAt < wake) {
            wake = stay.resumeAt;
        }
        return wake;
    }

    // ' ' holds and resumes, 'l' locks the channel out and goes on, 'q' ends; other keys are
    // let be. How the stay ends, or nothing while it goes on.
    std::optional<Leave> onKey(Stay& stay, char key) {
        switch (key) {
            case ' ':
                held_ = !held_;
                observer_.held(held_);
                return std::nullopt;
            case 'l':
            case 'L':
                endPeriod(stay, clock_.now());
                lockedOut_[stay.index] = true;
                observer_.lockedOut(stay.channel);
                if (held_) {
                    held_ = false;
                    observer_.held(false);
                }
                return Leave::Next;
            case 'q':
            case 'Q':
                endPeriod(stay, clock_.now());
                return Leave::Quit;
            default:
                return std::nullopt;
        }
    }

    void endPeriod(Stay& stay, Clock::TimePoint at) {
        if (stay.openedAt) {
            observer_.closed(stay.channel, *stay.openedAt, at);
            stay.openedAt.reset();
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
