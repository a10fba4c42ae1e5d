/*
 * Checks how a local time becomes the text of a clock, how long that text stays right, and how
 * often a notice may appear. The date and time strings both round the same instant to the nearest
 * second, so a carry may run up to the year. Fixed times and a clock moved by hand replace the
 * system clock, which makes each result repeatable.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include "base/notice_throttle.h"
#include "doubles/manual_clock.h"

namespace frg {
namespace {

// Milliseconds from 500 on count as the next second, and the carry runs on through minutes and
// hours: 12:59:59.500 shows as 13:00:00, one millisecond less as 12:59:59.
TEST(TimeString, RoundsToTheNearestSecondAndCarries) {
    struct Case {
        LocalTime time;
        const char* text;
    };
    const Case cases[] = {
        {{2026, 12, 20, 12, 59, 59, 500}, "13:00:00"},
        {{2026, 12, 20, 12, 59, 59, 499}, "12:59:59"},
        {{2026, 12, 20, 9, 5, 7, 0}, "09:05:07"},
        {{2026, 12, 20, 9, 5, 59, 999}, "09:06:00"},
        {{2026, 12, 31, 23, 59, 59, 500}, "00:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeString(c.time), c.text) << c.text;
    }
}

TEST(DateString, IsMonthDayYearZeroPadded) {
    EXPECT_EQ(dateString({2026, 3, 4, 0, 0, 0, 0}), "03-04-2026");
}

// Date and time come from one instant rounded to the second: the last half second of a day, a
// month or a year reads as the first second of the next.
TEST(ClockLine, RoundsTheInstantOnceForDateAndTime) {
    struct Case {
        LocalTime time;
        const char* date;
        const char* text;
    };
    // The February rows test the leap year rule: 2028 and 2000 have a 29th, 2026 and 2100 do not.
    const Case cases[] = {
        {{2026, 6, 14, 23, 59, 59, 499}, "06-14-2026", "23:59:59"},
        {{2026, 6, 14, 23, 59, 59, 500}, "06-15-2026", "00:00:00"},
        {{2026, 4, 30, 23, 59, 59, 900}, "05-01-2026", "00:00:00"},
        {{2026, 12, 31, 23, 59, 59, 500}, "01-01-2027", "00:00:00"},
        {{2026, 2, 28, 23, 59, 59, 500}, "03-01-2026", "00:00:00"},
        {{2028, 2, 28, 23, 59, 59, 500}, "02-29-2028", "00:00:00"},
        {{2028, 2, 29, 23, 59, 59, 500}, "03-01-2028", "00:00:00"},
        {{2100, 2, 28, 23, 59, 59, 500}, "03-01-2100", "00:00:00"},
        {{2000, 2, 28, 23, 59, 59, 500}, "02-29-2000", "00:00:00"},
        {{2026, 12, 31, 23, 59, 58, 500}, "12-31-2026", "23:59:59"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dateString(c.time), c.date) << c.date << " " << c.text;
        EXPECT_EQ(timeString(c.time), c.text) << c.date << " " << c.text;
    }
}

TEST(TimeString, ChangesAtEveryHalfSecond) {
    struct Case {
        int millisecond;
        int wait;
    };
    // The text changes at the half second, not the full one: at .499 the wait is 1 ms, at .500 a
    // whole second.
    for (const Case c :
         {Case{0, 500}, Case{499, 1}, Case{500, 1000}, Case{501, 999}, Case{999, 501}}) {
        const LocalTime t{2026, 1, 1, 10, 0, 0, c.millisecond};
        const Milliseconds wait = untilTimeStringChanges(t);
        EXPECT_EQ(wait.count(), c.wait) << c.millisecond;
        LocalTime before = t;
        before.millisecond += static_cast<int>(wait.count()) - 1;
        LocalTime after = t;
        after.millisecond += static_cast<int>(wait.count());
        // Carrying into the seconds is enough here, as 10:00:00.999 plus 501 ms is only
        // 10:00:01.500.
        auto normalise = [](LocalTime x) {
            x.second += x.millisecond / 1000;
            x.millisecond %= 1000;
            return x;
        };
        EXPECT_EQ(timeString(normalise(before)), timeString(t));
        EXPECT_NE(timeString(normalise(after)), timeString(t));
    }
}

TEST(ManualClock, KeepsWallAndMonotonicTimeTogether) {
    ManualClock clock({2026, 12, 31, 23, 59, 59, 900});
    clock.advance(Milliseconds(200));
    const LocalTime t = clock.localTime();
    EXPECT_EQ(dateString(t), "01-01-2027");
    EXPECT_EQ(t.millisecond, 100);
    const auto before = clock.now();
    // Setting the wall clock back must leave now() alone, or deadlines would move with it.
    clock.setLocalTime({2026, 1, 1, 0, 0, 0, 0});
    EXPECT_EQ(clock.now(), before);
}

}  // namespace
TEST(NoticeThrottle, LetsOneNoticeThroughAMinute) {
    NoticeThrottle throttle(std::chrono::minutes(1));
    const Clock::TimePoint start{std::chrono::hours(5)};
    // The rows share one throttle, so their order matters. The minute runs from the last notice
    // let through: 60 passes, which then holds back 61.
    const std::pair<std::chrono::seconds, bool> rows[] = {
        {std::chrono::seconds(0), true},   {std::chrono::seconds(0), false},
        {std::chrono::seconds(59), false}, {std::chrono::seconds(60), true},
        {std::chrono::seconds(61), false}, {std::chrono::seconds(200), true},
    };
    for (const auto& [at, allowed] : rows) {
        EXPECT_EQ(throttle.allows(start + at), allowed) << at.count();
    }
}

}  // namespace frg
