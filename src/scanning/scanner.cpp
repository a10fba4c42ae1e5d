#include "scanning/scanner.h"

#include <algorithm>

#include "base/failure.h"
#include "base/signals.h"
#include "tuning/tuning_limits.h"

namespace frg {
namespace {

enum class Leave { Next, Quit };

// The longest wait: what is due after a wait (ScanObserver::tick) is at most this late.
constexpr Milliseconds kLongestWait{1000};

class Scan {
  public:
    Scan(const ScanPlan& plan, ScanLink& link, ScanInput& input, Clock& clock,
         ScanObserver& observer)
        : plan_(plan),
          link_(link),
          input_(input),
          clock_(clock),
          observer_(observer),
          lockedOut_(plan.lockedOut),
          priorityOn_(plan.priority.has_value()),
          nextLook_(clock.now() + plan.priorityInterval) {
        lockedOut_.resize(plan.channelCount, false);
    }

    ScanEnd run() {
        for (int pass = 0; plan_.passes == 0 || pass < plan_.passes; ++pass) {
            if (std::find(lockedOut_.begin(), lockedOut_.end(), false) == lockedOut_.end()) {
                return ScanEnd::AllLockedOut;
            }
            for (std::size_t index = pass == 0 ? plan_.startAt : 0; index < plan_.channelCount;
                 ++index) {
                if (lockedOut_[index]) {
                    continue;
                }
                Stay stay;
                stay.index = index;
                stay.channel = plan_.channelAt(index);
                if (visit(stay, nullptr) == Leave::Quit) {
                    return ScanEnd::Quit;
                }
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

    // One channel's stay: tuned, the settle from when the line is free, then the squelch sampled.
    struct Stay {
        std::optional<std::size_t> index;  // none: a look at the priority channel
        ScanChannel channel{};
        bool tuned = false;
        std::optional<Clock::TimePoint> settled;
        bool confirmed = false;  // lineFreeAt asked again once the settle had passed
        bool sampling = false;   // the settle has passed: the squelch is followed
        std::optional<Clock::TimePoint> openedAt;
        // Until then the scan stays after a busy period; min: no such wait.
        Clock::TimePoint resumeAt = Clock::TimePoint::min();
        // While a look at the priority channel has taken the receiver away: since when.
        std::optional<Clock::TimePoint> awaySince;
    };

    bool isPriority(const ScanChannel& channel) const {
        return priorityOn_ && channel.channel.hz == plan_.priority->channel.hz &&
               channel.mode == plan_.priority->mode;
    }
    // Whether a look at the priority channel may take the receiver away from `stay`.
    bool mayLook(const Stay& stay) const {
        return priorityOn_ && stay.index && !held_ && !isPriority(stay.channel);
    }

    // The stay on `stay`'s channel until the scan goes on; `interrupted` is the channel a look
    // at the priority channel took the receiver away from.
    Leave visit(Stay& stay, Stay* interrupted) {
        try {
            for (;;) {
                Clock::TimePoint now = clock_.now();
                if (mayLook(stay) && now >= nextLook_) {
                    if (look(stay) == Leave::Quit) {
                        return Leave::Quit;
                    }
                    now = clock_.now();
                }
                if (!stay.tuned) {
                    tune(stay.channel);
                    stay.tuned = true;
                    if (!stay.index || isPriority(stay.channel)) {
                        lookTunedAt_ = now;
                    }
                    observer_.visited(stay.channel, now);
                }
                if (sample(stay, now, interrupted)) {
                    if (!stay.index || isPriority(stay.channel)) {
                        leftPriority(now);
                    }
                    return Leave::Next;
                }
                Clock::TimePoint wake = std::min(wakeAt(stay, now), now + kLongestWait);
                if (mayLook(stay)) {
                    wake = std::min(wake, nextLook_);
                }
                const std::optional<char> key = input_.waitForKey(wake);
                observer_.tick(clock_.now());
                if (key) {
                    if (const std::optional<Leave> leave = onKey(stay, *key)) {
                        return *leave;
                    }
                }
            }
        } catch (const StopRequested&) {
            endPeriod(stay, stay.awaySince ? *stay.awaySince : clock_.now());
            throw;
        } catch (const Failure&) {
            // The device has failed (or the activity could not be written): the period in
            // progress is told first, then the failure is reported.
            endPeriod(stay, stay.awaySince ? *stay.awaySince : clock_.now());
            throw;
        }
    }

    // A look at the priority channel from `stay`, which is tuned again afterwards: a busy
    // period there goes on while the squelch is still open when the scan is back.
    Leave look(Stay& stay) {
        stay.awaySince = clock_.now();
        Stay look;
        look.channel = *plan_.priority;
        if (visit(look, &stay) == Leave::Quit) {
            endPeriod(stay, *stay.awaySince);
            return Leave::Quit;
        }
        stay.awaySince.reset();
        stay.tuned = false;
        stay.settled.reset();
        stay.confirmed = false;
        stay.sampling = false;
        return Leave::Next;
    }

    // The scan leaves the priority channel (a look, or its own list entry) at `now`.
    void leftPriority(Clock::TimePoint now) {
        const Clock::TimePoint interval = lookTunedAt_ + plan_.priorityInterval;
        nextLook_ = now < interval ? interval : now + plan_.priorityInterval;
    }

    // Follows lineFreeAt and, once the receiver has settled, the squelch, at `now`: true
    // when the stay is over (settled, not held, quiet, past the resume wait).
    bool sample(Stay& stay, Clock::TimePoint now, Stay* interrupted) {
        const Milliseconds settleTime = plan_.squelch ? plan_.timing.settle : plan_.timing.dwell;
        if (!stay.settled) {
            if (const std::optional<Clock::TimePoint> clear = link_.lineFreeAt()) {
                stay.settled = *clear + settleTime;
            }
        }
        stay.sampling = stay.settled && now >= *stay.settled;
        if (stay.sampling && !stay.confirmed) {
            stay.confirmed = true;
            if (const std::optional<Clock::TimePoint> clear = link_.lineFreeAt();
                clear && *clear + settleTime > now) {
                stay.settled = *clear + settleTime;
                stay.sampling = false;
            }
        }
        if (stay.sampling && plan_.squelch) {
            const bool open = link_.squelchOpen();
            if (open && !stay.openedAt) {
                // The channel a look interrupted was last heard when the scan left it: its
                // busy period ends there, before this one begins.
                if (interrupted && interrupted->openedAt) {
                    endPeriod(*interrupted, *interrupted->awaySince);
                    interrupted->resumeAt = Clock::TimePoint::min();
                }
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
    // (every `watchCheck` where its changes end the wait themselves; never without a squelch,
    // where only a key ends a held stay), or the resume wait's end.
    Clock::TimePoint wakeAt(const Stay& stay, Clock::TimePoint now) const {
        if (!stay.sampling) {
            return stay.settled ? *stay.settled : now + plan_.timing.poll;
        }
        const Milliseconds step =
            link_.squelchChangesWake() ? plan_.timing.watchCheck : plan_.timing.poll;
        Clock::TimePoint wake = plan_.squelch ? now + step : Clock::TimePoint::max();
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
                if (stay.index) {
                    lockedOut_[*stay.index] = true;
                }
                if (isPriority(stay.channel)) {
                    priorityOn_ = false;
                }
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

    // Told once: a failure the observer throws while telling it is not told again.
    void endPeriod(Stay& stay, Clock::TimePoint at) {
        if (stay.openedAt) {
            const Clock::TimePoint opened = *stay.openedAt;
            stay.openedAt.reset();
            observer_.closed(stay.channel, opened, at);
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
    bool priorityOn_;  // a priority channel, not locked out
    // The next look at the priority channel is due then; the last one was tuned then.
    Clock::TimePoint nextLook_;
    Clock::TimePoint lookTunedAt_{};
};

}  // namespace

void ScanObservers::visited(const ScanChannel& channel, Clock::TimePoint at) {
    for (ScanObserver* o : observers_) {
        o->visited(channel, at);
    }
}

void ScanObservers::opened(const ScanChannel& channel, Clock::TimePoint opened) {
    for (ScanObserver* o : observers_) {
        o->opened(channel, opened);
    }
}

void ScanObservers::closed(const ScanChannel& channel, Clock::TimePoint opened,
                           Clock::TimePoint closed) {
    for (ScanObserver* o : observers_) {
        o->closed(channel, opened, closed);
    }
}

void ScanObservers::held(bool on) {
    for (ScanObserver* o : observers_) {
        o->held(on);
    }
}

void ScanObservers::lockedOut(const ScanChannel& channel) {
    for (ScanObserver* o : observers_) {
        o->lockedOut(channel);
    }
}

void ScanObservers::tick(Clock::TimePoint now) {
    for (ScanObserver* o : observers_) {
        o->tick(now);
    }
}

ScanEnd runScan(const ScanPlan& plan, ScanLink& link, ScanInput& input, Clock& clock,
                ScanObserver& observer) {
    return Scan(plan, link, input, clock, observer).run();
}

}  // namespace frg
