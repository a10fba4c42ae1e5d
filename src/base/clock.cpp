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

}  // namespace

LocalTime localTimeOf(const std::tm& tm, int millisecond) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     millisecond};
}

std::string dateString(const LocalTime& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
    return text;
}

std::string timeString(const LocalTime& t) {
    int second = t.second + (t.millisecond >= 500 ? 1 : 0);
    int minute = t.minute;
    int hour = t.hour;
    if (second >= 60) {
        second -= 60;
        ++minute;
    }
    if (minute >= 60) {
        minute -= 60;
        ++hour;
    }
    if (hour >= 24) {
        hour -= 24;
    }
    return twoDigits(hour) + ":" + twoDigits(minute) + ":" + twoDigits(second);
}

Milliseconds untilTimeStringChanges(const LocalTime& t) {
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
    const auto deadline = now() + duration;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now());
        if (left.count() <= 0) {
            return;
        }
        timespec ts{static_cast<std::time_t>(left.count() / 1'000'000'000),
                    static_cast<long>(left.count() % 1'000'000'000)};
        ppoll(nullptr, 0, &ts, waitSignalMask());
    }
}

}  // namespace frg
