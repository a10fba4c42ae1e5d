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
    virtual std::optional<Clock::TimePoint> lineClearAt() = 0;
    // Whether the receiver's squelch is open now. Never asked when the scan has no squelch.
    virtual bool squelchOpen() = 0;
};

// The keys of the scan, and its waits.
class ScanInput {
  public:
    virtual ~ScanInput() = default;
    // Waits until `deadline`, or less when a key comes: the key, or nothing. Looks after the
    // link meanwhile. Throws StopRequested when a stop signal arrives.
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
    virtual void held(bool /*on*/) {}
    virtual void lockedOut(const ScanChannel& /*channel*/) {}
};

struct ScanTiming {
    Milliseconds settle{30};    // from the line clear to the first squelch sample
    Milliseconds resume{2000};  // after the squelch closes, before going on
    Milliseconds dwell{200};    // without a squelch: from the line clear to the next channel
    Milliseconds poll{5};       // between squelch samples while watching it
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
};

// How a scan ended.
enum class ScanEnd { Quit, Passes, AllLockedOut };

// Runs the scan. For each channel that is not locked out: the mode command only when the mode
// differs from the one last sent, the tuning command, then `settle` from the line clear, then
// the squelch sampled. Closed: on to the next channel. Open: stay while it stays open (samples
// every `poll`); once it has closed, `resume`, and on (an opening meanwhile is a new busy
// period on the same channel). Keys: ' ' holds on the channel and resumes (while held, the
// squelch is watched all the same), 'l' locks the channel out for the rest of the run and goes
// on, 'q' ends. A StopRequested from the input leaves through here once an open busy period
// has been told closed.
ScanEnd runScan(const ScanPlan& plan, ScanLink& link, ScanInput& input, Clock& clock,
                ScanObserver& observer);

}  // namespace frg
