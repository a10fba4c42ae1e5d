#include "scanning/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/signals.h"
#include "doubles/manual_clock.h"
#include "tuning/tuning_limits.h"

namespace frg {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::nanoseconds;
using TimePoint = Clock::TimePoint;

// One byte at 4800 baud, 8N2: 11 bits.
constexpr nanoseconds kByteTime{2'291'667};

// Milliseconds since the clock's start, to the microsecond: "41.458".
std::string at(TimePoint t) {
    const long long us = duration_cast<microseconds>(t.time_since_epoch()).count();
    std::string fraction = std::to_string(us % 1000);
    fraction.insert(0, 3 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return std::to_string(us / 1000) + (fraction.empty() ? "" : "." + fraction);
}

TimePoint ms(long long count) {
    return TimePoint{} + Milliseconds(count);
}

// The receiver at the far end of a line at 4800 baud: bytes leave one after the other, a
// tuning command takes effect when its last byte has left, and the squelch opens on a busy
// frequency once the receiver has settled on it.
class LineModel final : public ScanLink {
  public:
    explicit LineModel(Clock& clock) : clock_(clock) {}

    // Busy from `from` to `to` (ms since the start).
    void busy(std::int64_t hz, long long from, long long to) {
        busy_[hz].push_back({ms(from), ms(to)});
    }

    void send(const ReceiverCommand& command) override {
        clear_ = std::max({clear_, clock_.now(), heldUntil}) + 5 * kByteTime;
        const DecodedCommand decoded = decodeCommand(command);
        if (decoded.kind == DecodedCommand::Kind::Mode) {
            sent.push_back(at(clock_.now()) + " mode " + std::string(modeFacts(decoded.mode).name));
            return;
        }
        sent.push_back(at(clock_.now()) + " tune " + decoded.digits);
        tunedHz_ = std::stoll(decoded.digits) * 10;
        tunedAt_ = clear_;
    }
    std::optional<TimePoint> lineFreeAt() override {
        if (clock_.now() < heldUntil) {
            return std::nullopt;
        }
        // Held back after the write: only a look once the line time has passed tells.
        if (clock_.now() >= clear_ && heldBackBy.count() > 0) {
            clear_ += heldBackBy;
            heldBackBy = {};
        }
        return clear_;
    }
    bool squelchOpen() override {
        ++samples;
        const TimePoint now = clock_.now();
        if (now < tunedAt_ + receiverSettle) {
            return false;
        }
        for (const auto& [from, to] : busy_[tunedHz_]) {
            if (now >= from && now < to) {
                return true;
            }
        }
        return false;
    }

    // Until then a change of the squelch ends the input's wait (ScriptedKeys), as where the
    // device waits for the line's change; never by default.
    bool squelchChangesWake() const override { return clock_.now() < changesWakeUntil; }
    // The squelch's next change after `now`, if it has one.
    std::optional<TimePoint> nextChange(TimePoint now) {
        std::optional<TimePoint> next;
        const auto consider = [&](TimePoint t) {
            if (t > now && (!next || t < *next)) {
                next = t;
            }
        };
        consider(tunedAt_ + receiverSettle);
        for (const auto& [from, to] : busy_[tunedHz_]) {
            consider(from);
            consider(to);
        }
        return next;
    }

    std::vector<std::string> sent;
    int samples = 0;
    TimePoint changesWakeUntil = TimePoint::min();
    // Until then the link passes nothing on (the handshake holds it back).
    TimePoint heldUntil{};
    // The line holds the bytes passed on back by so much, which the link learns once it
    // looks after the line time.
    nanoseconds heldBackBy{};
    Milliseconds receiverSettle{20};

  private:
    Clock& clock_;
    TimePoint clear_{};
    std::int64_t tunedHz_ = -1;
    TimePoint tunedAt_{};
    std::map<std::int64_t, std::vector<std::pair<TimePoint, TimePoint>>> busy_;
};

// Keys typed at given times; the clock moves to each deadline. Past `end` every wait ends the
// scan as a stop signal would, so that a scan that would run for ever ends.
class ScriptedKeys final : public ScanInput {
  public:
    ScriptedKeys(ManualClock& clock, LineModel* squelchOf) : line(squelchOf), clock_(clock) {}
    void type(long long when, char key) { keys_.push_back({ms(when), key}); }

    std::optional<char> waitForKey(TimePoint deadline) override {
        ++waits;
        if (line != nullptr && line->squelchChangesWake()) {
            if (const std::optional<TimePoint> change = line->nextChange(clock_.now())) {
                deadline = std::min(deadline, *change);
            }
        }
        if (!keys_.empty() && keys_.front().first <= deadline) {
            const auto [when, key] = keys_.front();
            keys_.pop_front();
            moveTo(when);
            return key;
        }
        if (deadline > failAt) {
            moveTo(failAt);
            throw Failure(message::kDeviceIoError, "poll", "/dev/ttyUSB0", EIO);
        }
        if (deadline > end) {
            moveTo(end);
            throw StopRequested(143);
        }
        moveTo(deadline);
        return std::nullopt;
    }

    TimePoint end = ms(60'000);
    // Past it the device fails (the adapter pulled out) in the wait.
    TimePoint failAt = TimePoint::max();
    int waits = 0;
    // Whose squelch changes end a wait, where it says they do.
    LineModel* line = nullptr;

  private:
    // The manual clock counts whole milliseconds: a deadline within one is reached at its end.
    void moveTo(TimePoint t) {
        while (clock_.now() < t) {
            clock_.advance(Milliseconds(1));
        }
    }

    ManualClock& clock_;
    std::deque<std::pair<TimePoint, char>> keys_;
};

class Record final : public ScanObserver {
  public:
    void visited(const ScanChannel& c, TimePoint) override {
        visits.push_back(megahertzText(c.channel.hz));
    }
    void opened(const ScanChannel& c, TimePoint t) override {
        events.push_back(at(t) + " open " + megahertzText(c.channel.hz));
    }
    void closed(const ScanChannel& c, TimePoint from, TimePoint to) override {
        events.push_back(at(to) + " closed " + megahertzText(c.channel.hz) + " after " +
                         at(TimePoint{} + (to - from)));
    }
    void held(bool on) override { events.push_back(std::string("held ") + (on ? "on" : "off")); }
    void lockedOut(const ScanChannel& c) override {
        events.push_back("locked out " + megahertzText(c.channel.hz));
    }
    std::vector<std::string> visits;
    std::vector<std::string> events;
};

struct ScanInMemory : ::testing::Test {
    ManualClock clock;
    LineModel line{clock};
    ScriptedKeys keys{clock, &line};
    Record record;
    std::vector<ScanChannel> channels;
    ScanPlan plan;

    void add(std::int64_t hz, ReceiverMode mode = ReceiverMode::FmNarrow, bool skip = false) {
        channels.push_back({Channel{hz, "", skip, "", 0}, mode});
        plan.lockedOut.push_back(skip);
    }
    ScanEnd run() {
        plan.channelCount = channels.size();
        plan.channelAt = [this](std::size_t i) { return channels.at(i); };
        return runScan(plan, line, keys, clock, record);
    }
    ScanEnd runUntilStopped() {
        try {
            run();
        } catch (const StopRequested&) {
            return ScanEnd::Quit;
        }
        ADD_FAILURE() << "the scan ended by itself";
        return ScanEnd::Passes;
    }
};

TEST_F(ScanInMemory, EachChannelSettlesOnceTheLineIsFreeThenGoesOnWhenQuiet) {
    add(145'500'000);
    add(145'512'500);
    add(146'000'000, ReceiverMode::AmWide);
    plan.passes = 2;
    EXPECT_EQ(run(), ScanEnd::Passes);
    // The mode command only where the mode changes; each tuning command handed over once the
    // previous channel's first sample, 30 ms after its last byte left, found it quiet.
    EXPECT_EQ(line.sent, (std::vector<std::string>{
                             "0 mode FM narrow",
                             "0 tune 14550000",
                             "53 tune 14551250",  // 2 x 11.458 + 30 = 52.917
                             "95 mode AM wide",   // 53 + 11.458 + 30 = 94.458
                             "95 tune 14600000",
                             "148 mode FM narrow",  // 95 + 2 x 11.458 + 30 = 147.917
                             "148 tune 14550000",
                             "201 tune 14551250",
                             "243 mode AM wide",
                             "243 tune 14600000",
                         }));
    EXPECT_EQ(line.samples, 6);
}

TEST_F(ScanInMemory, TheSettleCountsFromTheLineFreeWhenTheLinkHeldTheBytesBack) {
    add(145'500'000);
    add(145'600'000);
    line.heldUntil = ms(100);
    plan.passes = 1;
    run();
    // The bytes leave from 100 on: clear at 122.917, the first sample 30 ms later.
    EXPECT_EQ(line.sent, (std::vector<std::string>{"0 mode FM narrow", "0 tune 14550000",
                                                   "153 tune 14560000"}));
}

TEST_F(ScanInMemory, ALineHeldBackAfterTheWriteMovesTheSampleLater) {
    add(145'500'000);
    add(145'600'000);
    line.heldBackBy = Milliseconds(40);
    plan.passes = 1;
    run();
    // Clear at 22.917 by the write and the line time; asked again at 53, it is 62.917.
    EXPECT_EQ(line.sent, (std::vector<std::string>{"0 mode FM narrow", "0 tune 14550000",
                                                   "93 tune 14560000"}));
}

TEST_F(ScanInMemory, ABusyChannelIsHeldFromTheFirstSampleWhileOpenThenResumes) {
    add(145'500'000);
    add(145'600'000);
    line.busy(145'600'000, 0, 1000);
    plan.passes = 1;
    EXPECT_EQ(run(), ScanEnd::Passes);
    // Channel 2 tuned at 53; its first sample at 53 + 11.458 + 30: open, and held.
    EXPECT_EQ(record.events, (std::vector<std::string>{
                                 "95 open 145.6",
                                 "1000 closed 145.6 after 905",
                             }));
    // Then `resume` before the scan goes on: here the pass ends.
    EXPECT_EQ(clock.now(), ms(3000));
}

TEST_F(ScanInMemory, TheSquelchFollowsOnlyOnceTheReceiverHasSettled) {
    // A receiver slower than the settle time: the first sample finds it quiet.
    add(145'500'000);
    line.busy(145'500'000, 0, 10'000);
    line.receiverSettle = Milliseconds(40);
    plan.passes = 1;
    run();
    EXPECT_TRUE(record.events.empty());
    // With a settle long enough it is caught.
    plan.timing.settle = Milliseconds(50);
    run();
    // Tuned at 53 (the mode first, as a new scan knows no mode), cleared at 75.917.
    EXPECT_EQ(record.events,
              (std::vector<std::string>{"126 open 145.5", "10001 closed 145.5 after 9875"}));
}

TEST_F(ScanInMemory, AnOpeningDuringTheResumeWaitIsANewBusyPeriodOnTheSameChannel) {
    add(145'500'000);
    add(145'600'000);
    line.busy(145'500'000, 0, 500);
    line.busy(145'500'000, 1500, 1800);
    plan.passes = 1;
    run();
    EXPECT_EQ(record.events, (std::vector<std::string>{
                                 "53 open 145.5",
                                 "503 closed 145.5 after 450",  // samples at 53 + 5 k ms
                                 "1503 open 145.5",
                                 "1803 closed 145.5 after 300",
                             }));
    // On to channel 2 `resume` after the last close.
    EXPECT_EQ(line.sent.back(), "3803 tune 14560000");
}

TEST_F(ScanInMemory, LockedOutChannelsAreNeverTuned) {
    add(145'500'000, ReceiverMode::FmNarrow, true);
    add(145'600'000);
    plan.passes = 2;
    run();
    EXPECT_EQ(record.visits, (std::vector<std::string>{"145.6", "145.6"}));
    // Every channel locked out: nothing to scan.
    plan.lockedOut = {true, true};
    EXPECT_EQ(run(), ScanEnd::AllLockedOut);
}

TEST_F(ScanInMemory, TheLockoutKeyLocksTheCurrentChannelForTheRestOfTheRun) {
    add(145'500'000);
    add(145'600'000);
    line.busy(145'600'000, 0, 60'000);
    keys.type(500, 'l');  // while channel 2 is held busy
    plan.passes = 3;
    EXPECT_EQ(run(), ScanEnd::Passes);
    EXPECT_EQ(record.visits, (std::vector<std::string>{"145.5", "145.6", "145.5", "145.5"}));
    EXPECT_EQ(record.events, (std::vector<std::string>{
                                 "95 open 145.6",
                                 "500 closed 145.6 after 405",
                                 "locked out 145.6",
                             }));
    // Locking out the last channel left ends the scan.
    keys.type(clock.now().time_since_epoch().count() / 1'000'000 + 10, 'l');
    plan.passes = 0;
    plan.lockedOut = {false, true};
    EXPECT_EQ(run(), ScanEnd::AllLockedOut);
}

TEST_F(ScanInMemory, TheHoldKeyStaysOnAChannelUntilPressedAgain) {
    add(145'500'000);
    add(145'600'000);
    line.busy(145'500'000, 1000, 1200);
    keys.type(20, ' ');
    keys.type(5000, ' ');
    plan.passes = 1;
    run();
    // While held the squelch is still watched and its busy periods told.
    EXPECT_EQ(record.events, (std::vector<std::string>{
                                 "held on",
                                 "1003 open 145.5",  // samples at 53 + 5 k ms
                                 "1203 closed 145.5 after 200",
                                 "held off",
                             }));
    // Released after the resume wait has passed: on at once.
    EXPECT_EQ(line.sent, (std::vector<std::string>{"0 mode FM narrow", "0 tune 14550000",
                                                   "5000 tune 14560000"}));
}

// Keys in combination: a lockout while held ends the hold too, so that the next channel is
// not held, and a busy period open then is told closed first.
TEST_F(ScanInMemory, ALockoutWhileHeldReleasesTheHoldAndGoesOn) {
    add(145'500'000);
    add(145'600'000);
    add(145'700'000);
    line.busy(145'500'000, 0, 60'000);
    keys.type(20, ' ');
    keys.type(400, 'l');
    plan.passes = 2;
    EXPECT_EQ(run(), ScanEnd::Passes);
    EXPECT_EQ(record.events, (std::vector<std::string>{
                                 "held on",
                                 "53 open 145.5",
                                 "400 closed 145.5 after 347",
                                 "locked out 145.5",
                                 "held off",
                             }));
    // Not held on channel 2: each channel once a pass, the locked one never again.
    EXPECT_EQ(record.visits,
              (std::vector<std::string>{"145.5", "145.6", "145.7", "145.6", "145.7"}));
}

TEST_F(ScanInMemory, QuitEndsABusyPeriodAndTheScan) {
    add(145'500'000);
    line.busy(145'500'000, 0, 60'000);
    keys.type(700, 'q');
    EXPECT_EQ(run(), ScanEnd::Quit);
    EXPECT_EQ(record.events,
              (std::vector<std::string>{"53 open 145.5", "700 closed 145.5 after 647"}));
}

TEST_F(ScanInMemory, AStopSignalEndsABusyPeriodBeforeItLeaves) {
    add(145'500'000);
    line.busy(145'500'000, 0, 120'000);
    keys.end = ms(900);
    runUntilStopped();
    EXPECT_EQ(record.events,
              (std::vector<std::string>{"53 open 145.5", "900 closed 145.5 after 847"}));
}

// The device fails during a busy period: the period is told closed, then the failure leaves
// for its report, as a stop signal does.
TEST_F(ScanInMemory, ADeviceFailureEndsABusyPeriodBeforeItIsReported) {
    add(145'500'000);
    line.busy(145'500'000, 0, 120'000);
    keys.failAt = ms(900);
    EXPECT_THROW(run(), Failure);
    EXPECT_EQ(record.events,
              (std::vector<std::string>{"53 open 145.5", "900 closed 145.5 after 847"}));
}

TEST_F(ScanInMemory, WithoutASquelchEachChannelGetsItsDwellAndNoSample) {
    add(145'500'000);
    add(145'600'000);
    line.busy(145'500'000, 0, 60'000);
    plan.squelch = false;
    plan.passes = 2;
    run();
    EXPECT_EQ(line.samples, 0);
    EXPECT_TRUE(record.events.empty());
    EXPECT_EQ(line.sent, (std::vector<std::string>{
                             "0 mode FM narrow",
                             "0 tune 14550000",
                             "223 tune 14560000",  // 22.917 + 200
                             "435 tune 14550000",  // 223 + 11.458 + 200
                             "647 tune 14560000",
                         }));
    // Held, it stays until released.
    keys.type(clock.now().time_since_epoch().count() / 1'000'000 + 1, ' ');
    keys.type(clock.now().time_since_epoch().count() / 1'000'000 + 5000, ' ');
    line.sent.clear();
    plan.passes = 1;
    run();
    ASSERT_EQ(line.sent.size(), 3u);
    EXPECT_EQ(line.sent[2], "5859 tune 14560000");
}

TEST_F(ScanInMemory, WaitsUseNoBusyLoop) {
    // A channel held open for a minute is sampled every `poll`, no more often.
    add(145'500'000);
    line.busy(145'500'000, 0, 60'000);
    keys.end = ms(60'000);
    runUntilStopped();
    EXPECT_LE(keys.waits, 60'000 / 5 + 2);
    EXPECT_GE(keys.waits, 60'000 / 5 - 20);
}

// The instants (ms) the priority channel's tuning command was handed over, from what was sent.
std::vector<double> tunings(const std::vector<std::string>& sent, const std::string& digits) {
    std::vector<double> at;
    for (const std::string& line : sent) {
        const std::size_t space = line.find(' ');
        if (line.substr(space + 1) == "tune " + digits) {
            at.push_back(std::stod(line.substr(0, space)));
        }
    }
    return at;
}

struct PriorityInMemory : ScanInMemory {
    static constexpr std::int64_t kPriorityHz = 121'500'000;
    PriorityInMemory() {
        plan.priority = ScanChannel{Channel{kPriorityHz, "am-wide", false, "Distress", 0},
                                    ReceiverMode::AmWide};
    }
    std::vector<double> looks() const { return tunings(line.sent, "12150000"); }
    long long nowMs() const {
        return std::chrono::duration_cast<Milliseconds>(clock.now().time_since_epoch()).count();
    }
};

struct PriorityWhateverTheListsLength : PriorityInMemory,
                                        ::testing::WithParamInterface<std::size_t> {};

TEST_P(PriorityWhateverTheListsLength, LookedAtWithinItsInterval) {
    const std::size_t length = GetParam();
    for (std::size_t i = 0; i < length; ++i) {
        add(145'000'000 + static_cast<std::int64_t>(i) * 12'500);
    }
    plan.priorityInterval = Milliseconds(700);
    keys.end = ms(20'000);
    runUntilStopped();
    const std::vector<double> at = looks();
    ASSERT_GE(at.size(), 20'000u / 700 - 1);
    EXPECT_LE(at.front(), 700);
    for (std::size_t i = 1; i < at.size(); ++i) {
        EXPECT_LE(at[i] - at[i - 1], 700) << i;
        EXPECT_GE(at[i] - at[i - 1], 699) << i;
    }
    // Each look costs one channel's time: a list channel takes 11.458 + 30 ms, a look with
    // its mode command and the mode back 3 x 11.458 + 30.
    const auto looked = static_cast<std::size_t>(
        std::count(record.visits.begin(), record.visits.end(), std::string("121.5")));
    EXPECT_EQ(looked, at.size());
    const std::size_t others = record.visits.size() - looked;
    EXPECT_GE(others, (20'000 - looked * 65) / 42);
    EXPECT_GE(others, std::min<std::size_t>(length, 400));
}

INSTANTIATE_TEST_SUITE_P(Lengths, PriorityWhateverTheListsLength,
                         ::testing::Values(std::size_t{1}, std::size_t{7}, std::size_t{120},
                                           std::size_t{5000}));

TEST_F(PriorityInMemory, ALookDuringAnotherChannelsBusyPeriodLeavesThatPeriodWhole) {
    add(145'500'000);
    line.busy(145'500'000, 0, 5'000);
    plan.passes = 1;
    run();
    // Looks at 2000 and 4000 took the receiver away and back; the period is one. The one at
    // 6000 comes during the resume wait.
    EXPECT_EQ(looks(), (std::vector<double>{2000, 4000, 6000}));
    EXPECT_EQ(record.events, (std::vector<std::string>{"53 open 145.5",
                                                       // the first sample after the end
                                                       "5001 closed 145.5 after 4948"}));
    // Back from a look, tuned again with its mode: the mode command only where it changes.
    EXPECT_NE(std::find(line.sent.begin(), line.sent.end(), "2053 mode FM narrow"),
              line.sent.end());
}

TEST_F(PriorityInMemory, ABusyPriorityChannelHoldsWhileBusyThenTheScanGoesBack) {
    add(145'500'000);
    add(145'600'000);
    line.busy(145'500'000, 0, 60'000);
    line.busy(kPriorityHz, 3'000, 5'000);
    keys.end = ms(12'000);
    runUntilStopped();
    EXPECT_EQ(record.events, (std::vector<std::string>{
                                 "53 open 145.5",
                                 // the look at 4000 finds it busy: the channel it left was
                                 // last heard then
                                 "4000 closed 145.5 after 3947",
                                 // its mode and tuning, 2 x 11.458, and the settle
                                 "4053 open 121.5",
                                 "5003 closed 121.5 after 950",
                                 // held for `resume`, then back to the channel it was on
                                 "7056 open 145.5",
                                 "12000 closed 145.5 after 4944",
                             }));
    // Nothing else was tuned while the priority channel was busy; the next look is due an
    // interval after the scan left it.
    EXPECT_EQ(looks(), (std::vector<double>{2000, 4000, 9003, 11003}));
    for (const std::string& sent : line.sent) {
        const double t = std::stod(sent);
        EXPECT_FALSE(t > 4000 && t < 7003) << sent;
    }
}

TEST_F(PriorityInMemory, NoLookWhileHeldNorOnItsOwnListEntryAndNoneOnceLockedOut) {
    add(145'500'000);
    keys.type(100, ' ');
    keys.type(5'000, ' ');
    keys.end = ms(5'500);
    runUntilStopped();
    // Held from 100 to 5000: none; released, the look is overdue and comes at once.
    EXPECT_EQ(looks(), (std::vector<double>{5000}));

    // The priority channel in the list: while the scan is on that entry it is looked at.
    line.sent.clear();
    channels.clear();
    plan.lockedOut.clear();
    add(kPriorityHz, ReceiverMode::AmWide);
    add(145'500'000);
    const long long start = nowMs();
    line.busy(kPriorityHz, start, start + 5'000);
    keys.end = ms(start + 8'000);
    runUntilStopped();
    const std::vector<double> at = looks();
    ASSERT_GE(at.size(), 2u);
    EXPECT_EQ(at[0], static_cast<double>(start));
    // Busy, then `resume`: left at 7003 or so, and tuned again as the list comes round.
    EXPECT_GT(at[1], static_cast<double>(start + 7'000));

    // 'l' during a look locks the priority channel out: no more looks.
    line.sent.clear();
    record = Record();
    channels.clear();
    plan.lockedOut.clear();
    add(145'500'000);
    keys.type(nowMs() + 2'010, 'l');
    keys.end = clock.now() + Milliseconds(10'000);
    runUntilStopped();
    EXPECT_EQ(looks().size(), 1u);
    EXPECT_EQ(record.events, (std::vector<std::string>{"locked out 121.5"}));
}

TEST_F(PriorityInMemory, WithoutASquelchALookIsADwell) {
    add(145'500'000);
    add(145'600'000);
    plan.squelch = false;
    plan.priorityInterval = Milliseconds(1'000);
    keys.end = ms(2'500);
    runUntilStopped();
    const std::vector<double> at = looks();
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0], 1'000);
    EXPECT_EQ(at[1], 2'000);
    EXPECT_EQ(line.samples, 0);
}

// Where the device waits for the squelch line's change, the scan waits for it too: a held
// channel costs a wake at each change and one a second, not one every `poll`.
TEST_F(ScanInMemory, WhereTheSquelchsChangesWakeTheWaitItIsSampledAtTheChangesAndOnceASecond) {
    add(145'500'000);
    line.busy(145'500'000, 0, 60'000);
    line.changesWakeUntil = TimePoint::max();
    keys.end = ms(60'000);
    runUntilStopped();
    EXPECT_LE(keys.waits, 60 + 3);
    EXPECT_GE(keys.waits, 55);
    EXPECT_LE(line.samples, 60 + 3);
    EXPECT_EQ(record.events,
              (std::vector<std::string>{"53 open 145.5", "60000 closed 145.5 after 59947"}));
}

TEST_F(ScanInMemory, WhereTheSquelchsChangesWakeTheWaitAHeldChannelSeesEachChangeAtOnce) {
    add(145'500'000);
    add(145'600'000);
    line.busy(145'500'000, 1000, 1200);
    line.changesWakeUntil = TimePoint::max();
    keys.type(20, ' ');
    keys.type(5000, ' ');
    plan.passes = 1;
    run();
    // At the changes themselves, where sampling every 5 ms sees them up to 5 ms later.
    EXPECT_EQ(record.events, (std::vector<std::string>{
                                 "held on",
                                 "1000 open 145.5",
                                 "1200 closed 145.5 after 200",
                                 "held off",
                             }));
    EXPECT_EQ(line.sent, (std::vector<std::string>{"0 mode FM narrow", "0 tune 14550000",
                                                   "5000 tune 14560000"}));
}

TEST_F(ScanInMemory, OnceTheDevicesWaitHasFailedTheSquelchIsSampledEveryPollAgain) {
    add(145'500'000);
    line.busy(145'500'000, 0, 60'000);
    line.changesWakeUntil = ms(30'000);
    keys.end = ms(60'000);
    runUntilStopped();
    EXPECT_LE(keys.waits, 30 + 30'000 / 5 + 3);
    EXPECT_GE(keys.waits, 25 + 30'000 / 5 - 20);
}

}  // namespace
}  // namespace frg
