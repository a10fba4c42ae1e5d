/*
 * Turns clock readings into the date and time strings and provides the real clock behind the Clock
 * interface. Both strings go through the same rounding step, so they cannot disagree around
 * midnight. Wall-clock time serves only for display, while sleeping is measured on the steady
 * clock.
 */
#include "base/clock.h"

#include <poll.h>

#include <cstdio>

#include "base/signals.h"

namespace frg {
namespace {

std::string twoDigits(int n) {
    char text[12];
    std::snprintf(text, sizeof text, "%02d", n % 100);
    return text;
}

// The instant rounded to the nearest second (half a second rounds up), carrying through
// minutes, hours, days, months and years; the millisecond is 0.
LocalTime roundedToSecond(const LocalTime& t) {
    using namespace std::chrono;
    const sys_days day{year{t.year} / month{static_cast<unsigned>(t.month)} /
                       std::chrono::day{static_cast<unsigned>(t.day)}};
    // Adding 500 ms and then flooring rounds half up: 12-31-1999 23:59:59.500 becomes 01-01-2000
    // 00:00:00.
    const sys_time<milliseconds> instant = day + hours{t.hour} + minutes{t.minute} +
                                           seconds{t.second} + milliseconds{t.millisecond} +
                                           milliseconds{500};
    const sys_days roundedDay = floor<days>(instant);
    const year_month_day date{roundedDay};
    const hh_mm_ss<seconds> time{floor<seconds>(instant - roundedDay)};
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count()),
            0};
}

}  // namespace

// std::tm counts years from 1900 and months from 0, so tm_year 100 with tm_mon 0 gives January
// 2000.
LocalTime localTimeOf(const std::tm& tm, int millisecond) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     millisecond};
}

std::string dateString(const LocalTime& t) {
    const LocalTime r = roundedToSecond(t);
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", r.month % 100, r.day % 100, r.year % 10000);
    return text;
}

std::string timeString(const LocalTime& t) {
    const LocalTime r = roundedToSecond(t);
    return twoDigits(r.hour) + ":" + twoDigits(r.minute) + ":" + twoDigits(r.second);
}

Milliseconds untilTimeStringChanges(const LocalTime& t) {
    // The rounded second moves on at millisecond 500: at 200 the wait is 1300 % 1000 = 300, at 700
    // it is 800. At exactly 500 the remainder is 0 and the string has just changed, so a full
    // second is left.
    const int wait = (1500 - t.millisecond) % 1000;
    return Milliseconds(wait == 0 ? 1000 : wait);
}

Clock::TimePoint SystemClock::now() const {
    return std::chrono::steady_clock::now();
}

LocalTime SystemClock::localTime() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    return localTimeOf(tm, static_cast<int>(ts.tv_nsec / 1'000'000));
}

void SystemClock::sleepFor(Milliseconds duration) {
    // A fixed deadline keeps repeated interruptions from lengthening the sleep, since each round
    // waits only for what is left.
    const auto deadline = now() + duration;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now());
        if (left.count() <= 0) {
            return;
        }
        timespec ts{static_cast<std::time_t>(left.count() / 1'000'000'000),
                    static_cast<long>(left.count() % 1'000'000'000)};
        // With no descriptors this is a plain sleep that a signal can cut short. The mask applies
        // only during the call, which lets blocked signals run their handlers here.
        ppoll(nullptr, 0, &ts, waitSignalMask());
    }
}

}  // namespace frg
