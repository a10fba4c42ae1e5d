/*
 * Checks the figures worked out from a scan log and the two reports made from them. Log text goes
 * through readScanLog into occupancyOf, sometimes with a window, and the result is either compared
 * field by field or passed on to reportText and reportTsv. Most tests share one night's log, so
 * the totals, intervals, hours and report lines all describe the same three runs and must be
 * changed together. The point checked throughout is that a channel's share counts only the time it
 * was really being scanned, which holds, lockouts, stops and gaps between runs all shorten.
 */
#include "occupancy/occupancy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "occupancy/report_text.h"

namespace frg {
namespace {

// Three runs of one night (times +01:00):
//   01:00-02:00 a list, held on 145.5125 from 01:20 to 01:30, 446.0500 locked out at 01:45;
//   03:00-03:30 the same list, stopped by a client;
//   04:00-        a search of 144-146 MHz without an end record: it ends at 04:20:10, when
//                 its last period ends.
// The gaps 02:00-03:00 and 03:30-04:00 are times nothing was scanned.
const char* const kNight =
    "# run-start 2026-12-21T01:00:00+01:00 channels=3 squelch=dcd settle=30 resume=2000 "
    "dwell=200 list=night.txt\n"
    "2026-12-21T01:10:00+01:00\t145.5125\tfm-narrow\tCalling\t12.3\n"
    "# hold 2026-12-21T01:20:00+01:00 on 145.5125 fm-narrow Calling\n"
    "2026-12-21T01:20:00+01:00\t145.5125\tfm-narrow\tCalling\t60.0\n"
    "# hold 2026-12-21T01:30:00+01:00 off\n"
    "2026-12-21T01:40:00+01:00\t446.0500\tfm-narrow\tPMR\t5.0\n"
    "# lockout 2026-12-21T01:45:00+01:00 446.0500 fm-narrow PMR\n"
    "# run-end 2026-12-21T02:00:00+01:00\n"
    "# run-start 2026-12-21T03:00:00+01:00 channels=3 squelch=dcd settle=30 resume=2000 "
    "dwell=200 list=night.txt\n"
    "2026-12-21T03:05:00+01:00\t145.5125\tfm-narrow\tCalling\t30.0\n"
    "# stopped-by 2026-12-21T03:30:00+01:00 page 192.168.1.20:51234\n"
    "# run-start 2026-12-21T04:00:00+01:00 channels=161 squelch=dcd settle=30 resume=2000 "
    "dwell=200 search=144.0000-146.0000/0.0125 mode=fm-narrow\n"
    "2026-12-21T04:10:00+01:00\t145.5125\tfm-narrow\t\t20.0\n"
    "2026-12-21T04:20:00+01:00\t144.8000\tfm-narrow\t\t10.0\n";

// Turns a log time into the milliseconds that intervals and windows use. The parsed result is used
// without a check, so the text must be a well-formed time with its offset.
std::int64_t at(const char* text) {
    return parseLogTime(text)->ms;
}

// Finds a channel by frequency alone, so it suits logs where a frequency appears in one mode. The
// reference points into o, which must therefore outlive it: do not pass a temporary.
const ChannelOccupancy& channel(const Occupancy& o, std::int64_t hz) {
    for (const ChannelOccupancy& c : o.channels) {
        if (c.channel.hz == hz) {
            return c;
        }
    }
    // Throwing fails the test with the frequency in the message, instead of giving back a
    // reference to nothing.
    throw std::runtime_error("no channel " + std::to_string(hz));
}

TEST(Occupancy, KnownPeriodsGiveExactTotalsSharesAndLongest) {
    const Occupancy o = occupancyOf(readScanLog(kNight, "night.log"));
    struct Case {
        std::int64_t hz;
        std::size_t periods;
        std::int64_t openMs, scannedMs, longestMs;
        const char* lastHeard;
        const char* name;
    };
    // The open times are plain sums of the log's last column: 145.5125 has 12.3 + 60.0 + 30.0 +
    // 20.0 = 122.3 s in four periods, the longest being the held one.
    const Case cases[] = {
        // Scanned in all three runs: 3600 + 1800 + 1210 s; its own hold is scanning it. Its
        // name is the list's: the search's step has none.
        {145'512'500, 4, 122'300, 6'610'000, 60'000, "2026-12-21T04:10:00+01:00", "Calling"},
        // Not while the scan held on 145.5125 (600 s) nor after its lockout (900 s); in the
        // second run as one of the same list's channels; never in the search.
        {446'050'000, 1, 5'000, 3'900'000, 5'000, "2026-12-21T01:40:00+01:00", "PMR"},
        // A step of the search, scanned for its 1210 s.
        {144'800'000, 1, 10'000, 1'210'000, 10'000, "2026-12-21T04:20:00+01:00", ""},
    };
    ASSERT_EQ(o.channels.size(), 3U);
    for (const Case& c : cases) {
        const ChannelOccupancy& got = channel(o, c.hz);
        EXPECT_EQ(got.periods, c.periods) << c.hz;
        EXPECT_EQ(got.openMs, c.openMs) << c.hz;
        EXPECT_EQ(got.scannedMs, c.scannedMs) << c.hz;
        EXPECT_EQ(got.longestMs, c.longestMs) << c.hz;
        // The text is rebuilt from the milliseconds and the offset, so this also checks that the
        // offset of the log line was kept.
        EXPECT_EQ(logTimeText(got.lastHeard.ms, got.lastHeard.offsetSeconds), c.lastHeard);
        EXPECT_EQ(got.name, c.name) << c.hz;
        EXPECT_DOUBLE_EQ(*got.share(),
                         static_cast<double>(c.openMs) / static_cast<double>(c.scannedMs))
            << c.hz;
    }
    // Busiest first.
    EXPECT_EQ(o.channels[0].channel.hz, 145'512'500);
    // The order goes by seconds open: 122.3, then 10.0, then 5.0. The log names 446.0500 before
    // 144.8000, so the order of first appearance would fail here.
    EXPECT_EQ(o.channels[1].channel.hz, 144'800'000);
    EXPECT_EQ(o.channels[2].channel.hz, 446'050'000);
    // The lockout still shows although the second run scanned the channel again.
    EXPECT_TRUE(channel(o, 446'050'000).lockedOut);
    EXPECT_FALSE(channel(o, 145'512'500).lockedOut);
    EXPECT_EQ(o.runs, 3U);
    // The search counts as a run but not as a list run.
    EXPECT_EQ(o.listRuns, 2U);
    // 3600 + 1800 + 1210 s. The gaps between the runs are left out here, while the span below
    // includes them.
    EXPECT_EQ(o.runningMs, 6'610'000);
    ASSERT_TRUE(o.span);
    EXPECT_EQ(o.span->fromMs, at("2026-12-21T01:00:00+01:00"));
    // The last run has no end record, so the span ends where its last period does: opened at
    // 04:20:00 and 10.0 s long.
    EXPECT_EQ(o.span->toMs, at("2026-12-21T04:20:10+01:00"));
}

TEST(Occupancy, HoldsLockoutsStopsAndGapsAreNotQuietTime) {
    const Occupancy o = occupancyOf(readScanLog(kNight, "night.log"));
    const auto interval = [](const char* from, const char* to) {
        return Interval{at(from), at(to)};
    };
    // The first run gives two pieces, because the hold on the other channel takes out 01:20 to
    // 01:30 and the lockout ends the second piece at 01:45. The next run starts afresh and the
    // channel is scanned again.
    EXPECT_EQ(channel(o, 446'050'000).scanned,
              (std::vector<Interval>{
                  interval("2026-12-21T01:00:00+01:00", "2026-12-21T01:20:00+01:00"),
                  interval("2026-12-21T01:30:00+01:00", "2026-12-21T01:45:00+01:00"),
                  interval("2026-12-21T03:00:00+01:00", "2026-12-21T03:30:00+01:00"),
              }));
    // The hold was on this channel, so its first run stays one piece. The second ends at the
    // stopped-by record and the third at the end of its last period.
    EXPECT_EQ(channel(o, 145'512'500).scanned,
              (std::vector<Interval>{
                  interval("2026-12-21T01:00:00+01:00", "2026-12-21T02:00:00+01:00"),
                  interval("2026-12-21T03:00:00+01:00", "2026-12-21T03:30:00+01:00"),
                  interval("2026-12-21T04:00:00+01:00", "2026-12-21T04:20:10+01:00"),
              }));
    // This channel was scanned whenever any run was going, so its intervals are the running time
    // itself.
    EXPECT_EQ(o.running, channel(o, 145'512'500).scanned);
    // A channel of another list is not scanned by this one's runs.
    const Occupancy other = occupancyOf(readScanLog(
        std::string(kNight) + "# run-start 2026-12-21T05:00:00+01:00 list=other.txt\n"
                              "2026-12-21T05:10:00+01:00\t27.1850\tam-wide\tCB 19\t4.0\n"
                              "# run-end 2026-12-21T05:20:00+01:00\n",
        "night.log"));
    // 05:00 to 05:20 is 1200 s. The earlier runs add nothing, as none of them had this channel.
    EXPECT_EQ(channel(other, 27'185'000).scannedMs, 1'200'000);
    EXPECT_EQ(channel(other, 446'050'000).scannedMs, 3'900'000);
}

// Both ends of the window fall inside something: the start in the middle of the held period, the
// end in the middle of the second run.
TEST(Occupancy, AWindowCutsPeriodsAndRuns) {
    Window window;
    window.sinceMs = at("2026-12-21T01:20:30+01:00");
    window.untilMs = at("2026-12-21T03:10:00+01:00");
    const Occupancy o = occupancyOf(readScanLog(kNight, "night.log"), window);
    const ChannelOccupancy& calling = channel(o, 145'512'500);
    EXPECT_EQ(calling.periods, 2U);  // the held one's last 30 s and the one at 03:05
    EXPECT_EQ(calling.openMs, 60'000);
    // The longest period is measured after the cut, so the held one counts 30 s here and not its
    // full 60 s.
    EXPECT_EQ(calling.longestMs, 30'000);
    // 01:20:30 to 02:00:00 is 2370 s, and 03:00 to 03:10 is 600 s.
    EXPECT_EQ(calling.scannedMs, 2'370'000 + 600'000);
    // Cut by the window and the hold together: 01:30 to the lockout at 01:45 is 900 s, then 600 s
    // of the second run.
    EXPECT_EQ(channel(o, 446'050'000).scannedMs, 900'000 + 600'000);
    // 144.8000 was heard only after the window's end, so it drops out, and the search with it.
    EXPECT_EQ(o.channels.size(), 2U);
    EXPECT_EQ(o.runs, 2U);
    EXPECT_EQ(o.span->fromMs, *window.sinceMs);
    EXPECT_EQ(o.span->toMs, *window.untilMs);
}

TEST(Occupancy, HoursOfTheDayByTheLogsClock) {
    // A period across 01:59:50 to 02:00:10, and a run across the hour too.
    const Occupancy o =
        occupancyOf(readScanLog("# run-start 2026-12-21T01:30:00+01:00 list=a.txt\n"
                                "2026-12-21T01:59:50+01:00\t145.5125\tfm-narrow\tX\t20.0\n"
                                "2026-12-22T01:00:00+01:00\t145.5125\tfm-narrow\tX\t5.0\n"
                                "# run-end 2026-12-21T02:30:00+01:00\n",
                                "a.log"));
    // The first period is split at 02:00, 10 s to each hour. The next day's 5 s are added to the
    // same hour 1, since the hours are those of the clock and not of one date.
    EXPECT_EQ(o.hours[1].openMs, 10'000 + 5'000);
    EXPECT_EQ(o.hours[1].periods, 2U);
    EXPECT_EQ(o.hours[2].openMs, 10'000);
    // A period is counted once, in the hour it opened, although its seconds are shared out. So an
    // hour can have open time and no periods.
    EXPECT_EQ(o.hours[2].periods, 0U);
    // The run is split at 02:00 into two halves of 1800 s. The period of the next day lies after
    // the run's end and does not lengthen it.
    EXPECT_EQ(o.hours[1].runningMs, 1'800'000);
    EXPECT_EQ(o.hours[2].runningMs, 1'800'000);
    EXPECT_EQ(o.hours[0].runningMs, 0);
}

// The run goes from 00:30 to 01:30 UTC, and its clock reads from 02:00 to 03:00 on both sides of
// the change. With +02:00 throughout, the second period would fall in hour 3; with +01:00
// throughout, the first would fall in hour 1.
TEST(Occupancy, TheWallClockFollowsTheLogsOffsets) {
    // Summer time ends at 03:00 +02:00, which is 02:00 +01:00.
    const Occupancy o =
        occupancyOf(readScanLog("# run-start 2026-10-25T02:30:00+02:00 list=a.txt\n"
                                "2026-10-25T02:50:00+02:00\t145.5125\tfm-narrow\tX\t10.0\n"
                                "2026-10-25T02:10:00+01:00\t145.5125\tfm-narrow\tX\t10.0\n"
                                "# run-end 2026-10-25T02:30:00+01:00\n",
                                "a.log"));
    EXPECT_EQ(o.hours[2].openMs, 20'000);
    EXPECT_EQ(o.hours[2].runningMs, 3'600'000);  // both of the day's two hours from 02:00
    EXPECT_EQ(o.runningMs, 3'600'000);
}

TEST(Occupancy, ALogWithoutRunsHasNoShares) {
    const Occupancy o = occupancyOf(
        readScanLog("2026-12-21T01:10:00+01:00\t145.5125\tfm-narrow\tCalling\t12.3\n", "old.log"));
    ASSERT_EQ(o.channels.size(), 1U);
    EXPECT_EQ(o.channels[0].scannedMs, 0);
    // With no scanned time there is nothing to divide by, so the share is absent and not zero.
    EXPECT_FALSE(o.channels[0].share());
    EXPECT_EQ(o.runs, 0U);
}

// The whole text is compared, so column widths and spacing count too. A row without a name ends
// after its last time, with no trailing blanks. Hour 1 has 12.3 + 60.0 + 5.0 = 77.3 s of 3600, or
// 2.1%. Hours in which nothing was heard get no row.
TEST(ReportText, TheTableAndTheHours) {
    const Occupancy o = occupancyOf(readScanLog(kNight, "night.log"));
    EXPECT_EQ(
        reportText(o),
        "3 channels heard; 3 runs, 1 h 50 min scanned, 2026-12-21 01:00:00 to "
        "2026-12-21 04:20:10\n"
        "\n"
        "     MHz  Mode       Periods  Open s  Share  Longest s  Last heard           Name\n"
        "145.5125  fm-narrow        4   122.3   1.9%       60.0  2026-12-21 04:10:00  Calling\n"
        "144.8000  fm-narrow        1    10.0   0.8%       10.0  2026-12-21 04:20:00\n"
        "446.0500  fm-narrow        1     5.0   0.1%        5.0  2026-12-21 01:40:00  PMR\n"
        "\n"
        "Busiest hours of the day\n"
        "Hour         Periods  Open s  Share\n"
        "01:00-02:00        3    77.3   2.1%\n"
        "04:00-05:00        2    30.0   2.5%\n"
        "03:00-04:00        1    30.0   1.7%\n");
}

// The same figures for a program to read: shares are fractions with four decimals, times keep
// their offset, and an empty name still has its field, so the columns stay in step. A blank line
// parts the two tables.
TEST(ReportText, TabSeparatedValues) {
    const Occupancy o = occupancyOf(readScanLog(kNight, "night.log"));
    EXPECT_EQ(
        reportTsv(o),
        "mhz\tmode\tname\tperiods\tseconds_open\tseconds_scanned\tshare\tlongest_seconds\t"
        "last_heard\n"
        "145.5125\tfm-narrow\tCalling\t4\t122.3\t6610.0\t0.0185\t60.0\t2026-12-21T04:10:00+01:00\n"
        "144.8000\tfm-narrow\t\t1\t10.0\t1210.0\t0.0083\t10.0\t2026-12-21T04:20:00+01:00\n"
        "446.0500\tfm-narrow\tPMR\t1\t5.0\t3900.0\t0.0013\t5.0\t2026-12-21T01:40:00+01:00\n"
        "\n"
        "hour\tperiods\tseconds_open\tseconds_running\tshare\n"
        "01\t3\t77.3\t3600.0\t0.0215\n"
        "04\t2\t30.0\t1210.0\t0.0248\n"
        "03\t1\t30.0\t1800.0\t0.0167\n");
}

// No runs at all gives one line, while a run in which nothing was heard adds how long it listened.
// Below an hour the length is shown in minutes and seconds.
TEST(ReportText, NothingHeard) {
    EXPECT_EQ(reportText(occupancyOf(readScanLog("", "empty.log"))), "nothing heard\n");
    EXPECT_EQ(
        reportText(occupancyOf(readScanLog("# run-start 2026-12-21T01:00:00+01:00 list=a.txt\n"
                                           "# run-end 2026-12-21T01:30:00+01:00\n",
                                           "quiet.log"))),
        "nothing heard\n1 run, 30 min 0 s scanned, 2026-12-21 01:00:00 to "
        "2026-12-21 01:30:00\n");
    // The separated values keep both header lines when there are no rows, so a reader finds the
    // same two tables as ever.
    EXPECT_EQ(reportTsv(occupancyOf(readScanLog("", "empty.log"))),
              "mhz\tmode\tname\tperiods\tseconds_open\tseconds_scanned\tshare\tlongest_seconds\t"
              "last_heard\n\nhour\tperiods\tseconds_open\tseconds_running\tshare\n");
}

// The escape byte would start a control sequence on a terminal. It comes out as a space, and the
// rest of the name stays as it was.
TEST(ReportText, AControlByteInAHandEditedLogDoesNotReachTheTerminal) {
    const std::string text = reportText(occupancyOf(readScanLog(
        "2026-12-21T01:10:00+01:00\t145.5125\tfm-narrow\tA\x1b[2JB\t1.0\n", "edited.log")));
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("A [2JB"), std::string::npos);
}

}  // namespace
}  // namespace frg
