#include "occupancy/kept_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "occupancy/log_time.h"

namespace frg {
namespace {

std::int64_t at(const char* text) {
    return parseLogTime(text)->ms;
}

// 01:00:00 plus `seconds`, as the log writes it.
std::string time(std::int64_t seconds) {
    return logTimeText(at("2026-12-21T01:00:00+01:00") + seconds * 1000, 3600);
}

std::string period(std::int64_t seconds, const char* mhz, const char* name, const char* open) {
    return time(seconds) + "\t" + mhz + "\tfm-narrow\t" + name + "\t" + open + "\n";
}

const ChannelOccupancy* channel(const Occupancy& o, std::int64_t hz) {
    for (const ChannelOccupancy& c : o.channels) {
        if (c.channel.hz == hz) {
            return &c;
        }
    }
    return nullptr;
}

TEST(KeptScanLog, WithinItsBoundsItIsTheLogAndTheRunStillGoingEndsNow) {
    const std::string log = "# run-start " + time(0) + " channels=2 list=channels.txt\n" +
                            period(60, "145.5125", "Calling", "12.3") + "# hold " + time(120) +
                            " on 145.5125 fm-narrow Calling\n" +
                            period(120, "145.5125", "Calling", "30.0") + "# hold " + time(180) +
                            " off\n" + period(200, "446.0500", "PMR", "5.0");
    KeptScanLog kept;
    // In the pieces the log is written in, one of them two lines.
    kept.add(log.substr(0, log.find('\n') + 1));
    kept.add(log.substr(log.find('\n') + 1));
    EXPECT_EQ(kept.added(), 6U);
    const Occupancy o = kept.occupancyAt(*parseLogTime(time(600)));
    const Occupancy whole =
        occupancyOf(readScanLog(log + "# run-end " + time(600) + "\n", "whole.log"));
    ASSERT_EQ(o.channels.size(), 2U);
    EXPECT_EQ(o.runningMs, 600'000);
    EXPECT_EQ(o.running, whole.running);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(o.channels[i].channel, whole.channels[i].channel);
        EXPECT_EQ(o.channels[i].openMs, whole.channels[i].openMs);
        EXPECT_EQ(o.channels[i].scanned, whole.channels[i].scanned);
    }
    // 446.0500 was not scanned while the scan held elsewhere.
    EXPECT_EQ(channel(o, 446'050'000)->scannedMs, 600'000 - 60'000);
    EXPECT_FALSE(kept.window().sinceMs);
    // Once the run has its end, it ends there.
    kept.add("# run-end " + time(300) + "\n");
    EXPECT_EQ(kept.occupancyAt(*parseLogTime(time(900))).runningMs, 300'000);
}

// A scan left running for days: the lines kept stay within the bound; what the lines left out
// said still counts where it matters (the run's start, its lockouts, a hold that is on), and
// the time they covered is left out of the picture rather than shown as quiet.
TEST(KeptScanLog, PastItsBoundTheOldestLinesLeaveAndTheirRunStaysKnown) {
    KeptScanLog kept;
    kept.add("# run-start " + time(0) + " channels=3 list=channels.txt\n");
    kept.add("# lockout " + time(0) + " 146.0000 fm-narrow Beacon\n");
    kept.add(period(5, "146.0000", "Beacon", "0.0"));  // heard at the start, then locked out
    const std::size_t periods = KeptScanLog::kMostLines * 3;
    for (std::size_t i = 0; i < periods; ++i) {
        kept.add(period(10 + static_cast<std::int64_t>(i) * 10, "145.5125", "Calling", "2.0"));
    }
    const std::int64_t holdAt = 10 + static_cast<std::int64_t>(periods) * 10;
    kept.add("# hold " + time(holdAt) + " on 145.5125 fm-narrow Calling\n");
    for (std::size_t i = 0; i < KeptScanLog::kMostLines - 10; ++i) {
        kept.add(period(holdAt + 1 + static_cast<std::int64_t>(i), "145.5125", "Calling", "0.5"));
    }
    const ScanLog log = kept.log();
    EXPECT_LE(log.periods.size(), KeptScanLog::kMostLines);
    EXPECT_GE(log.periods.size(), KeptScanLog::kMostLines - 10);
    ASSERT_EQ(log.runs.size(), 1U);
    EXPECT_EQ(log.runs[0].start.ms, at("2026-12-21T01:00:00+01:00"));
    ASSERT_EQ(log.runs[0].lockouts.size(), 1U);
    ASSERT_EQ(log.runs[0].holds.size(), 1U);
    EXPECT_EQ(log.runs[0].holds[0].fromMs, at(time(holdAt).c_str()));
    // The window begins where the last period left out ended.
    ASSERT_TRUE(kept.window().sinceMs);
    const std::int64_t since = *kept.window().sinceMs;
    EXPECT_EQ(since, log.periods.front().opened.ms + 2000 - 10'000);
    const std::int64_t now = at(time(holdAt + 3000).c_str());
    const Occupancy o = kept.occupancyAt(*parseLogTime(time(holdAt + 3000)));
    ASSERT_TRUE(o.span);
    EXPECT_EQ(o.span->fromMs, since);
    EXPECT_EQ(o.runningMs, now - since);
    // The lockout before the window still leaves its channel out; the hold that is on still
    // holds: 146.0000 (heard only before the window) is not in the picture, and 145.5125 is
    // the only channel scanned from the hold on.
    EXPECT_EQ(channel(o, 146'000'000), nullptr);
    const ChannelOccupancy* calling = channel(o, 145'512'500);
    ASSERT_NE(calling, nullptr);
    EXPECT_EQ(calling->scannedMs, now - since);
    EXPECT_EQ(calling->periods, log.periods.size());
}

TEST(KeptScanLog, ARunThatEndedAmongTheLinesLeftOutIsNotCarried) {
    KeptScanLog kept;
    kept.add("# run-start " + time(0) + " channels=1 list=a.txt\n");
    kept.add("# lockout " + time(1) + " 145.5125 fm-narrow Calling\n");
    kept.add("# run-end " + time(2) + "\n");
    kept.add("# run-start " + time(100) + " channels=1 list=b.txt\n");
    for (std::size_t i = 0; i < KeptScanLog::kMostLines; ++i) {
        kept.add(period(100 + static_cast<std::int64_t>(i), "145.5125", "Calling", "0.5"));
    }
    const ScanLog log = kept.log();
    ASSERT_EQ(log.runs.size(), 1U);
    EXPECT_EQ(log.runs[0].listPath, "b.txt");
    EXPECT_TRUE(log.runs[0].lockouts.empty());
}

TEST(KeptScanLog, LongLinesAreBoundByTheirBytes) {
    KeptScanLog kept;
    kept.add("# run-start " + time(0) + " channels=1 list=a.txt\n");
    const std::string name(4000, 'n');
    for (int i = 0; i < 1000; ++i) {
        kept.add(period(i, "145.5125", name.c_str(), "0.5"));
    }
    const ScanLog log = kept.log();
    EXPECT_EQ(log.periods.size(),
              KeptScanLog::kMostBytes / period(0, "145.5125", name.c_str(), "0.5").size());
    ASSERT_EQ(log.runs.size(), 1U);
    EXPECT_EQ(log.periods.back().opened.ms, at(time(999).c_str()));
}

}  // namespace
}  // namespace frg
