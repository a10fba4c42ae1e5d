// The scan log's records and what the scan tells while it runs: the status line and the
// summary.
#include "scanning/scan_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/manual_clock.h"
#include "scanning/log_records.h"

namespace frg {
namespace {

// Shared by the tests below: one channel with a name and one without. The unnamed one shows that a
// record or status line then ends at the mode, with no trailing space.
const ScanChannel kCalling{{145'512'500, "fm-narrow", false, "Calling", 1}, ReceiverMode::FmNarrow};
const ScanChannel kUnnamed{{60'000'000, "am-wide", false, "", 2}, ReceiverMode::AmWide};

// A time as the log writes one, from the clock's milliseconds: enough to see which is which.
std::string at(Clock::TimePoint t) {
    // Whole milliseconds since the clock's epoch, any remainder cut off: 2600 ms gives "T2600".
    std::string text = "T";
    text += std::to_string(std::chrono::duration_cast<Milliseconds>(t.time_since_epoch()).count());
    return text;
}

TEST(LogRecords, EachKindWithItsFieldsAndNeverATab) {
    ScanPlan list;
    list.channelCount = 12;
    // Only the settle time is set here, so resume=2000 and dwell=200 in the expected text are the
    // plan's defaults.
    list.timing.settle = Milliseconds(45);
    ScanPlan search = list;
    // The copy was made after settle was set, so both plans give 45. Only this one gets a priority
    // channel, so the list records also show that the field is left out without one.
    search.channelCount = 161;
    search.priority = kCalling;
    // In hertz, while the record gives megahertz: the step of 12'500 becomes 0.0125. From 144 to
    // 146 MHz that is 160 steps, hence 161 channels with both ends counted.
    const Search band{144'000'000, 146'000'000, 12'500, "fm-narrow"};
    const ScanChannel munich{{118'100'000, "am-wide", false, "M\xC3\xBCnchen Tower", 4},
                             ReceiverMode::AmWide};
    // A control character becomes \x and two capital hex digits, and a backslash is doubled, so an
    // escaped character can't be confused with the same text typed in a name. Bytes of UTF-8
    // letters, as in the name above, pass unchanged.
    const ScanChannel odd{{145'000'000, "usb", false, "tab\there \\ \x1b[2J", 3},
                          ReceiverMode::Usb};
    const struct {
        std::string record, expected;
    } cases[] = {
        {runStartRecord("T", list, {SquelchLine::Dcd, "/home/me/air list.txt", {}}),
         "# run-start T channels=12 squelch=dcd settle=45 resume=2000 dwell=200 "
         "list=/home/me/air list.txt\n"},
        {runStartRecord("T", search, {SquelchLine::None, "", band}),
         "# run-start T channels=161 squelch=none settle=45 resume=2000 dwell=200 "
         "search=144.0000-146.0000/0.0125 mode=fm-narrow priority=145.5125\n"},
        {runStartRecord("T", list, {SquelchLine::Ri, "a\tb\n.txt", {}}),
         "# run-start T channels=12 squelch=ri settle=45 resume=2000 dwell=200 "
         "list=a\\x09b\\x0A.txt\n"},
        {runEndRecord("T"), "# run-end T\n"},
        {holdOnRecord("T", kCalling), "# hold T on 145.5125 fm-narrow Calling\n"},
        {holdOnRecord("T", kUnnamed), "# hold T on 60.0000 am-wide\n"},
        {holdOffRecord("T"), "# hold T off\n"},
        {lockoutRecord("T", kCalling), "# lockout T 145.5125 fm-narrow Calling\n"},
        {lockoutRecord("T", odd), "# lockout T 145.0000 usb tab\\x09here \\\\ \\x1B[2J\n"},
        {lockoutRecord("T", munich), "# lockout T 118.1000 am-wide M\xC3\xBCnchen Tower\n"},
        {stoppedByRecord("T", "client 127.0.0.1:40112"), "# stopped-by T client 127.0.0.1:40112\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.record, c.expected);
        // Activity lines have tabs between their fields, so a record without one can't be taken
        // for such a line.
        EXPECT_EQ(c.record.find('\t'), std::string::npos) << c.record;
    }
    // A name is never cut, however long.
    ScanChannel longName = kCalling;
    longName.channel.name = std::string(300, 'x');
    EXPECT_EQ(lockoutRecord("T", longName),
              "# lockout T 145.5125 fm-narrow " + std::string(300, 'x') + "\n");
}

// The record is declared last because its initializer uses the clock and its two sinks write to
// the vectors: members are built in order of declaration and destroyed in reverse.
struct RecordOnTheClock : ::testing::Test {
    ManualClock clock;
    std::vector<std::string> log;
    std::vector<std::string> status;
    ScanRecord record{clock, at, [this](const std::string& line) { log.push_back(line); },
                      [this](const std::string& line) { status.push_back(line); }};
};

TEST_F(RecordOnTheClock, TheRunsRecordsInOrderAroundUnchangedActivityLines) {
    std::vector<ScanChannel> channels = {kCalling, kUnnamed};
    ScanPlan plan;
    plan.channelCount = 2;
    // Captures the local vector by reference, so that vector must outlive each use of the plan.
    plan.channelAt = [&](std::size_t i) { return channels[i]; };
    // Parallel to the channels by index. The second starts locked out, which gives the lockout
    // record at T0 straight after run-start.
    plan.lockedOut = {false, true};
    record.runStarted(plan, {SquelchLine::Dcd, "list.txt", {}});
    record.visited(kCalling, clock.now());
    clock.advance(Milliseconds(100));
    record.opened(kCalling, clock.now());
    // No channel is passed: the hold record names the one last visited and opened.
    record.held(true);
    clock.advance(Milliseconds(2500));
    // The activity line is written at the close but stamped with the opening, 2600 - 2500 = T100,
    // so it follows the hold record of the same instant.
    record.closed(kCalling, clock.now() - Milliseconds(2500), clock.now());
    record.held(false);
    record.lockedOut(kCalling);
    record.runEnded();
    EXPECT_EQ(log, (std::vector<std::string>{
                       "# run-start T0 channels=2 squelch=dcd settle=30 resume=2000 dwell=200 "
                       "list=list.txt\n",
                       "# lockout T0 60.0000 am-wide\n",
                       "# hold T100 on 145.5125 fm-narrow Calling\n",
                       "T100\t145.5125\tfm-narrow\tCalling\t2.5\n",
                       "# hold T2600 off\n",
                       "# lockout T2600 145.5125 fm-narrow Calling\n",
                       "# run-end T2600\n",
                   }));
    record.stoppedBy("page 192.168.1.20:51234");
    EXPECT_EQ(log.back(), "# stopped-by T2600 page 192.168.1.20:51234\n");
}

TEST_F(RecordOnTheClock, WhileHeldTheStatusLineTellsForHowLongNotTheRate) {
    // Visits at 0, 50 and so on to 1000 ms are 21 in one second, hence 21.0. The line still names
    // the even-numbered channel although the last visit, at 1450 ms, was to the other, so not each
    // visit renews it.
    for (int i = 0; i < 30; ++i) {
        record.visited(i % 2 == 0 ? kCalling : kUnnamed, clock.now());
        clock.advance(Milliseconds(50));
    }
    EXPECT_EQ(status.back(), "21.0 ch/s  145.5125 MHz  fm-narrow  Calling");
    record.held(true);
    EXPECT_EQ(status.back(), "held 0:00  60.0000 MHz  am-wide");
    clock.advance(Milliseconds(65'000));
    // Moving the clock shows nothing by itself; the tick renews the held time. 65 s reads 1:05,
    // and the further hour below adds a field: 1:01:05.
    record.tick(clock.now());
    EXPECT_EQ(status.back(), "held 1:05  60.0000 MHz  am-wide");
    record.opened(kUnnamed, clock.now());
    EXPECT_EQ(status.back(), "held 1:05  60.0000 MHz  am-wide  busy");
    clock.advance(Milliseconds(3'600'000));
    record.tick(clock.now());
    EXPECT_EQ(status.back(), "held 1:01:05  60.0000 MHz  am-wide  busy");
    // Not held, ticks change nothing; the rate comes back.
    record.held(false);
    // Counted after the release, which itself shows a new line, so that only a line from the tick
    // could change the size.
    const std::size_t shown = status.size();
    clock.advance(Milliseconds(5000));
    record.tick(clock.now());
    EXPECT_EQ(status.size(), shown);
    EXPECT_EQ(status.back().find("held"), std::string::npos) << status.back();
    EXPECT_NE(status.back().find(" ch/s  60.0000 MHz"), std::string::npos) << status.back();
}

// The lengths come from the times passed to each close, not from the clock: 1.25 + 40 s is told as
// 41.2 s, and 20 ms as 0.0 s though it still counts as a period. Closes don't count as visits, so
// these stay 0.
TEST_F(RecordOnTheClock, TheSummaryGivesTheSecondsOpenBesideTheCount) {
    record.closed(kCalling, clock.now(), clock.now() + Milliseconds(1250));
    record.closed(kCalling, clock.now(), clock.now() + Milliseconds(40'000));
    record.closed(kUnnamed, clock.now(), clock.now() + Milliseconds(20));
    clock.advance(Milliseconds(100'000));
    EXPECT_EQ(record.summary(),
              "Channels visited: 0 in 100.0 s (0.0 a second)\n"
              "Busy periods: 3\n"
              "  60.0000 MHz  am-wide  1  0.0 s\n"
              "  145.5125 MHz  fm-narrow  Calling  2  41.2 s\n");
}

}  // namespace
}  // namespace frg
