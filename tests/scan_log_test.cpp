/*
 * Checks that the text of a scan log is read back into runs, busy periods and times. The first two
 * tests cover the strict stamp of a log line and the looser time a user types. The rest pass whole
 * logs as string literals to readScanLog and compare the ScanLog that comes back: its runs, its
 * periods, which point to their run by index, and its tally of unreadable lines. shown and
 * shownRuns flatten runs to text, so that one comparison covers settings, holds, lockouts and ends
 * together.
 */
#include "occupancy/scan_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "occupancy/log_time.h"

namespace frg {
namespace {

TEST(LogTime, ReadsTheLogsForms) {
    struct Case {
        std::string text;
        bool read;
        std::string utc;  // the instant as UTC, "" when not read
    };
    // A log stamp needs its seconds and an offset. The offset is subtracted to reach UTC: 03:04:05
    // at -0530 is 08:34:05, and 00:30 at +01:00 falls on the day before. 29 February passes in
    // 2024 but not in 2026, and hour 24 is refused.
    const Case cases[] = {
        {"2026-12-21T03:04:05+01:00", true, "2026-12-21 02:04:05"},
        {"2026-12-21T03:04:05Z", true, "2026-12-21 03:04:05"},
        {"2026-12-21T03:04:05-0530", true, "2026-12-21 08:34:05"},
        {"2026-12-21T00:30:00+01:00", true, "2026-12-20 23:30:00"},
        {"2024-02-29T12:00:00+00:00", true, "2024-02-29 12:00:00"},
        {"2026-12-21T03:04:05.7+01:00", true, "2026-12-21 02:04:05"},
        {"2026-02-29T12:00:00+00:00", false, ""},
        {"2026-12-21T24:00:00+00:00", false, ""},
        {"2026-12-21T03:04:05", false, ""},
        {"2026-12-21 03:04:05+01:00", false, ""},
        {"2026-12-21T03:04+01:00", false, ""},
        {"2026-12-21T03:04:05+01:00x", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        const std::optional<LogTime> t = parseLogTime(c.text);
        ASSERT_EQ(t.has_value(), c.read) << c.text;
        if (t) {
            // Offset 0 prints the instant in UTC. The fraction is dropped, not rounded:
            // 03:04:05.7+01:00 still shows 02:04:05.
            EXPECT_EQ(wallClockText(t->ms, 0), c.utc) << c.text;
        }
    }
    // The dereference relies on the loop above: this text is its first case, and a failed
    // ASSERT_EQ there leaves the test.
    const LogTime t = *parseLogTime("2026-12-21T03:04:05+01:00");
    EXPECT_EQ(logTimeText(t.ms, t.offsetSeconds), "2026-12-21T03:04:05+01:00");
    // The same instant in another offset: -9000 s is -02:30, so 02:04:05 UTC becomes 23:34:05 on
    // the day before.
    EXPECT_EQ(logTimeText(t.ms, -9000), "2026-12-20T23:34:05-02:30");
    EXPECT_EQ(parseLogTime("2026-12-21T03:04:05.7+01:00")->ms % 1000, 700);
}

TEST(LogTime, ReadsTheTimesAUserNames) {
    struct Case {
        std::string text;
        bool read;
        std::string civil;  // "YYYY-MM-DD HH:MM:SS"
        int offset = -1;    // -1: local
    };
    // Unlike a log stamp, a named time may leave out the clock, the seconds or the offset, and may
    // have a space in place of the T. Left-out parts of the clock are zero. Digits must still be
    // padded (T3:04 fails), and a T needs a time after it.
    const Case cases[] = {
        {"2026-12-21", true, "2026-12-21 00:00:00"},
        {"2026-12-21T03:04", true, "2026-12-21 03:04:00"},
        {"2026-12-21 03:04:05", true, "2026-12-21 03:04:05"},
        {"2026-12-21T03:04+01:00", true, "2026-12-21 03:04:00", 3600},
        {"2026-12-21T03:04:05Z", true, "2026-12-21 03:04:05", 0},
        {"2026-12-21T3:04", false, ""},
        {"2026-13-01", false, ""},
        {"21.12.2026", false, ""},
        {"2026-12-21T", false, ""},
        {"yesterday", false, ""},
    };
    for (const Case& c : cases) {
        const std::optional<NamedTime> t = parseNamedTime(c.text);
        ASSERT_EQ(t.has_value(), c.read) << c.text;
        if (t) {
            // The civil fields stay as typed, with the offset kept apart: 03:04+01:00 gives
            // 03:04:00 here, not 02:04:00.
            EXPECT_EQ(wallClockText(epochMsOfCivil(t->civil), 0), c.civil) << c.text;
            // A missing offset shows as -1, which keeps local time distinct from Z, whose offset
            // is 0.
            EXPECT_EQ(t->offsetSeconds.value_or(-1), c.offset) << c.text;
        }
    }
}

// A run as one comparable line: "start..end [recorded] [stopped by WHO] list=P|search=... ".
std::string shown(const ScanRun& run) {
    // substr(11) cuts the ten characters of the date and the space, leaving HH:MM:SS, so these
    // lines can't tell one day from another. Times are shown in the offset of the run's start.
    std::string text = wallClockText(run.start.ms, run.start.offsetSeconds).substr(11) + ".." +
                       wallClockText(run.endMs, run.start.offsetSeconds).substr(11) +
                       (run.endRecorded ? " recorded" : "") +
                       (run.stoppedBy.empty() ? "" : " stopped by " + run.stoppedBy);
    if (run.search) {
        text += " search=" + std::to_string(run.search->fromHz) + "-" +
                std::to_string(run.search->toHz) + "/" + std::to_string(run.search->stepHz) + " " +
                run.search->mode;
    } else {
        text += " list=" + run.listPath;
    }
    if (run.priorityHz) {
        text += " priority=" + std::to_string(*run.priorityHz);
    }
    for (const Hold& h : run.holds) {
        text += " hold " + std::to_string(h.channel.hz) + " " +
                wallClockText(h.fromMs, run.start.offsetSeconds).substr(11) + ".." +
                wallClockText(h.toMs, run.start.offsetSeconds).substr(11);
    }
    for (const Lockout& l : run.lockouts) {
        text += " lockout " + std::to_string(l.channel.hz) + " " +
                wallClockText(l.atMs, run.start.offsetSeconds).substr(11);
    }
    return text;
}

std::vector<std::string> shownRuns(const ScanLog& log) {
    std::vector<std::string> runs;
    for (const ScanRun& r : log.runs) {
        runs.push_back(shown(r));
    }
    return runs;
}

TEST(ScanLog, ReadsRunsWithTheirHoldsLockoutsAndEnds) {
    // Four runs: one closed by run-end, one by stopped-by, two with no end record. The first list
    // path contains a space, yet the priority after it must be read apart from it, and the unknown
    // key newkey must not spoil its line.
    const ScanLog log = readScanLog(
        "# run-start 2026-12-21T01:00:00+01:00 channels=3 squelch=dcd settle=30 resume=2000 "
        "dwell=200 list=/home/me/my channels.txt priority=145.5125\n"
        "# hold 2026-12-21T01:20:00+01:00 on 145.5125 fm-narrow Calling\n"
        "# hold 2026-12-21T01:25:00+01:00 on 446.0500 fm-narrow PMR 1\n"
        "# hold 2026-12-21T01:30:00+01:00 off\n"
        "# lockout 2026-12-21T01:45:00+01:00 446.0500 fm-narrow PMR 1\n"
        "# run-end 2026-12-21T02:00:00+01:00\n"
        "# run-start 2026-12-21T03:00:00+01:00 channels=161 squelch=dcd settle=30 resume=2000 "
        "dwell=200 search=144.0000-146.0000/0.0125 mode=fm-narrow newkey=1\n"
        "# hold 2026-12-21T03:10:00+01:00 on 145.5125 fm-narrow\n"
        "# stopped-by 2026-12-21T03:30:00+01:00 client 127.0.0.1:40112\n"
        // No end: it ends at its last record's last instant, the period's end.
        "# run-start 2026-12-21T04:00:00+01:00 channels=1 list=a.txt\n"
        "2026-12-21T04:10:00+01:00\t145.5125\tfm-narrow\tCalling\t20.5\n"
        "# hold 2026-12-21T04:10:00+01:00 on 145.5125 fm-narrow Calling\n"
        "# run-start 2026-12-21T05:00:00+01:00 channels=1 list=a.txt\n"
        "# some-new-kind 2026-12-21T05:30:00+01:00 anything\n",
        "night.log");
    // A hold lasts until the next hold record or the run's end: 01:20 to 01:25, when another
    // channel is held, then to 01:30 at "off", while the search's hold runs on to 03:30. The third
    // run ends with its period, 04:10:00 plus 20.5 s, shown as 04:10:20. The unknown record at
    // 05:30 doesn't move the last run's end.
    EXPECT_EQ(shownRuns(log),
              (std::vector<std::string>{
                  "01:00:00..02:00:00 recorded list=/home/me/my channels.txt priority=145512500 "
                  "hold 145512500 01:20:00..01:25:00 hold 446050000 01:25:00..01:30:00 "
                  "lockout 446050000 01:45:00",
                  "03:00:00..03:30:00 recorded stopped by client 127.0.0.1:40112 "
                  "search=144000000-146000000/12500 fm-narrow hold 145512500 03:10:00..03:30:00",
                  "04:00:00..04:10:20 list=a.txt hold 145512500 04:10:00..04:10:20",
                  "05:00:00..05:00:00 list=a.txt",
              }));
    // A record of an unknown kind is passed over without being counted.
    EXPECT_EQ(log.unreadable, 0U);
    ASSERT_EQ(log.periods.size(), 1U);
    // Runs are indexed from 0, so 2 is the run started at 04:00.
    EXPECT_EQ(log.periods[0].run, std::optional<std::size_t>(2));
    EXPECT_EQ(log.periods[0].lengthMs, 20'500);
    EXPECT_EQ(log.periods[0].name, "Calling");
}

TEST(ScanLog, SkipsAndCountsTheLinesItCannotRead) {
    const ScanLog log = readScanLog(
        "2026-12-21T01:10:00+01:00\t145.5125\tfm-narrow\tCalling\t12.3\r\n"  // CRLF
        "\n"                                                                 // blank: nothing
        "2026-12-21T01:10:00+01:00\t145.5125\tfm-narrow\t12.3\n"             // four fields
        "2026-12-21T01:10:00+01:00\t145.5125\tfm-narrow\tA\tB\t12.3\n"       // six fields
        "2026-12-21T01:10:00\t145.5125\tfm-narrow\tCalling\t12.3\n"          // no offset
        "2026-12-21T01:10:00+01:00\t145,5125\tfm-narrow\tCalling\t12.3\n"    // not MHz
        "2026-12-21T01:10:00+01:00\t145.5125\t\tCalling\t12.3\n"             // no mode
        "2026-12-21T01:10:00+01:00\t145.5125\tfm-narrow\tCalling\t-1\n"      // not seconds
        "# run-start yesterday list=a.txt\n"                                 // no time
        "# hold 2026-12-21T01:10:00+01:00 on\n"                              // outside a run
        "#a comment of the user's\n"                                         // not a record
        "some words\n"
        "2026-12-21T01:20:00+01:00\t446.0000\tam-wide\t\t0.0",  // no line end, no name
        "night.log");
    // Six tab-separated lines, the run-start without a time and "some words" make eight. The blank
    // line, the hold outside a run and the user's own comment aren't counted.
    EXPECT_EQ(log.unreadable, 8U);
    // Lines are numbered from 1 and blank ones count too: the four-field line is third, after a
    // good line and a blank.
    EXPECT_EQ(log.firstUnreadable, "night.log:3");
    ASSERT_EQ(log.periods.size(), 2U);
    EXPECT_EQ(log.periods[0].lengthMs, 12'300);
    // A period with no run before it is kept, without an index.
    EXPECT_FALSE(log.periods[0].run.has_value());
    EXPECT_EQ(log.periods[1].channel, (ChannelKey{446'000'000, "am-wide"}));
    EXPECT_EQ(log.periods[1].name, "");
    EXPECT_EQ(log.periods[1].lengthMs, 0);
}

TEST(ScanLog, AMalformedRecordOfAKnownKindIsUnreadable) {
    // This line reads without error, so the count of 1 below comes from the line added to it.
    const std::string start = "# run-start 2026-12-21T01:00:00+01:00 channels=3 list=a.txt\n";
    // In turn: a channel without a mode, neither on nor off, a frequency that isn't a number, no
    // time, a search running downwards, and a search without a mode.
    const char* bad[] = {
        "# hold 2026-12-21T01:10:00+01:00 on 145.5125\n",
        "# hold 2026-12-21T01:10:00+01:00 maybe\n",
        "# lockout 2026-12-21T01:10:00+01:00 lots fm-narrow\n",
        "# run-end soon\n",
        "# run-start 2026-12-21T01:00:00+01:00 search=146-144/0.0125 mode=fm-narrow\n",
        "# run-start 2026-12-21T01:00:00+01:00 search=144-146/0.0125\n",
    };
    for (const char* line : bad) {
        EXPECT_EQ(readScanLog(start + line, "x").unreadable, 1U) << line;
    }
}

TEST(ScanLog, LogsAppendedKeepTheirPeriodsInTheirRuns) {
    ScanLog log = readScanLog("bad\n", "a.log");
    appendScanLog(log, readScanLog("# run-start 2026-12-21T01:00:00+01:00 list=a.txt\n"
                                   "2026-12-21T01:10:00+01:00\t145.5125\tfm-narrow\tX\t1.0\n",
                                   "b.log"));
    appendScanLog(log, readScanLog("# run-start 2026-12-22T01:00:00+01:00 list=a.txt\n"
                                   "2026-12-22T01:10:00+01:00\t145.5125\tfm-narrow\tX\t1.0\n"
                                   "bad\n",
                                   "c.log"));
    EXPECT_EQ(log.runs.size(), 2U);
    ASSERT_EQ(log.periods.size(), 2U);
    EXPECT_EQ(log.periods[0].run, std::optional<std::size_t>(0));
    // In c.log alone this period had index 0. With one run already present it becomes 0 + 1 = 1;
    // unshifted, it would point to b.log's run.
    EXPECT_EQ(log.periods[1].run, std::optional<std::size_t>(1));
    // The counts add up, 1 + 0 + 1, but the first place stands: c.log's bad line doesn't replace
    // a.log:1.
    EXPECT_EQ(log.unreadable, 2U);
    EXPECT_EQ(log.firstUnreadable, "a.log:1");
}

}  // namespace
}  // namespace frg
