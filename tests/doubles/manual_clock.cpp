/*
 * Keeps wall time as an offset to the elapsed time, so that advancing moves both.
 */
#include "doubles/manual_clock.h"

#include <ctime>

namespace frg {

ManualClock::ManualClock(LocalTime start) {
    setLocalTime(start);
}

void ManualClock::setLocalTime(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // Takes off the time already elapsed: set to 10:00:00 after 5 s, the offset stands for
    // 09:59:55.
    wallAtZeroMs_ = static_cast<long long>(timegm(&tm)) * 1000 + t.millisecond -
                    static_cast<long long>(elapsed_.count());
}

LocalTime ManualClock::localTime() const {
    const long long total = wallAtZeroMs_ + static_cast<long long>(elapsed_.count());
    const auto seconds = static_cast<std::time_t>(total / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    return localTimeOf(tm, static_cast<int>(total % 1000));
}

}  // namespace frg
