// The scan: each channel in turn tuned, given time to settle, and held while the receiver's
// squelch says it is busy. Keys, timers and the squelch are watched in one loop; time, keys,
// the link and the squelch are injected so that the loop runs on a manual clock in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "link/commands.h"
#include "link/modes.h"
#include "tuning/channel_list.h"

namespace frg {

// What the scan needs of the link.
class ScanLink {
  public:
    virtual ~ScanLink() = default;
    // Hands the command over; its bytes may still be on their way when this returns.
    virtual void send(const ReceiverCommand& command) = 0;
    // The instant the last byte handed over so far has left the line (or will have); nothing
    // while the link still holds bytes it has not passed on (the scan then asks again after a
    // `poll`). Asked again once the settle from that instant has passed, before the first
    // sample: a later answer (the line was held back meanwhile) moves the sample later.
    virtual std::optional<Clock::TimePoint> lineFreeAt() = 0;
    // Whether the receiver's squelch is open now. Never asked when the scan has no squelch.
    virtual bool squelchOpen() = 0;
    // Whether a change of the squelch ends the input's wait by itself (the device waits for
    // the line's change), so that the scan need not sample it every `poll`. May turn false
    // (the device's wait failed); never turns true again.
    virtual bool squelchChangesWake() const { return false; }
};

// The keys of the scan, and its waits.
class ScanInput {
  public:
    virtual ~ScanInput() = default;
    // Waits until `deadline`, or less when a key comes, the squelch may have changed
    // (ScanLink::squelchChangesWake) or a hook has ended: the key, or nothing. Looks after the link
    // meanwhile. Throws StopRequested when a stop signal arrives.
    virtual std::optional<char> waitForKey(Clock::TimePoint deadline) = 0;
};

// The channels of one scan and the mode each is in.
struct ScanChannel {
    Channel channel;
    ReceiverMode mode;
};
using ChannelAt = std::function<ScanChannel(std::size_t index)>;

// What the scan tells as it goes.
class ScanObserver {
  public:
    virtual ~ScanObserver() = default;
    // The channel's tuning command has been handed over.
    virtual void visited(const ScanChannel& /*channel*/, Clock::TimePoint /*at*/) {}
    // The squelch opened at `opened` (the sample that saw it).
    virtual void opened(const ScanChannel& /*channel*/, Clock::TimePoint /*opened*/) {}
    // One busy period, from the sample that saw the squelch open to the one that saw it close
    // (or the end of the scan).
    virtual void closed(const ScanChannel& /*channel*/, Clock::TimePoint /*opened*/,
                        Clock::TimePoint /*closed*/) {}
    // The hold key: on holds the channel last visited.
    virtual void held(bool /*on*/) {}
    virtual void lockedOut(const ScanChannel& /*channel*/) {}
    // After each of the scan's waits: time for what is due (the status line, children to reap).
    virtual void tick(Clock::TimePoint /*now*/) {}
};

// Tells several observers, in the order they were added.
class ScanObservers final : public ScanObserver {
  public:
    void add(ScanObserver& observer) { observers_.push_back(&observer); }
    void visited(const ScanChannel& channel, Clock::TimePoint at) override;
    void opened(const ScanChannel& channel, Clock::TimePoint opened) override;
    void closed(const ScanChannel& channel, Clock::TimePoint opened,
                Clock::TimePoint closed) override;
    void held(bool on) override;
    void lockedOut(const ScanChannel& channel) override;
    void tick(Clock::TimePoint now) override;

  private:
    std::vector<ScanObserver*> observers_;
};

struct ScanTiming {
    Milliseconds settle{30};    // from when the line is free to the first squelch sample
    Milliseconds resume{2000};  // after the squelch closes, before going on
    Milliseconds dwell{200};    // without a squelch: from when the line is free to the next channel
    Milliseconds poll{5};       // between squelch samples while watching it
    // Between samples while watching it where its changes end the wait (squelchChangesWake):
    // for a change the device's wait could not tell (see ModemLineWatch).
    Milliseconds watchCheck{1000};
};

struct ScanPlan {
    FrequencyRange range = FrequencyRange::One;
    std::size_t channelCount = 0;
    ChannelAt channelAt;
    // The channels locked out from the start (by index; may be shorter than channelCount).
    std::vector<bool> lockedOut;
    bool squelch = true;  // false: sweep, `dwell` on each channel
    ScanTiming timing;
    int passes = 0;  // 0: until a key or a signal ends it
    // The priority channel, looked at between the others (see runScan).
    std::optional<ScanChannel> priority;
    Milliseconds priorityInterval{2000};
    // The channel the first pass begins at (a scan that goes on where it was stopped); the
    // passes after it begin at the first.
    std::size_t startAt = 0;
};

// How a scan ended.
enum class ScanEnd { Quit, Passes, AllLockedOut };

// Runs the scan. For each channel that is not locked out: the mode command only when the mode
// differs from the one last sent, the tuning command, then `settle` from when the line is free,
// then the squelch sampled. Closed: on to the next channel. Open: stay while it stays open (samples
// every `poll`); once it has closed, `resume`, and on (an opening meanwhile is a new busy
// period on the same channel). Keys: ' ' holds on the channel and resumes (while held, the
// squelch is watched all the same), 'l' locks the channel out for the rest of the run and goes
// on, 'q' ends. A StopRequested or a Failure (the device, or the observer's own) leaves
// through here once an open busy period has been told closed.
//
// The priority channel (any frequency the range takes, in the list or not) is looked at
// whatever else is scanned, also during another channel's busy period or its resume wait: its
// tuning command is handed over at most `priorityInterval` after the previous look's (the
// first within `priorityInterval` of the start), or, after a look that stayed on it (busy,
// held), at most `priorityInterval` after the look left it. A look is a visit: quiet at its
// first sample, it costs one channel's time and the scan goes back to the channel it was on
// (tuned again; a busy period there goes on if the squelch is still open); busy, it is held
// while busy and for `resume`, the interrupted channel's busy period ending when the scan left
// it. While the hold key holds a channel there is no look; while the scan is on the priority
// channel's own list entry, that counts as looking at it. 'l' during a look locks the priority
// channel out: no more looks.
ScanEnd runScan(const ScanPlan& plan, ScanLink& link, ScanInput& input, Clock& clock,
                ScanObserver& observer);

}  // namespace frg
