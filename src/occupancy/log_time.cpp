/*
 * Reads and writes ISO 8601 times with integer arithmetic alone. The small take functions each
 * consume their piece from the front of a shared view, and the two parsers chain them and refuse
 * text that is left over. Between a calendar reading and epoch milliseconds stand two inverse day
 * counts; a UTC offset is added before a time is split into its fields and subtracted after it is
 * read.
 */
#include "occupancy/log_time.h"

#include <cstdio>

namespace frg {
namespace {

// Howard Hinnant's days_from_civil and civil_from_days, for the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // The year is counted from March, so that a leap day falls at its end and shifts no other
    // month. January and February thus belong to the year before.
    y -= m <= 2 ? 1 : 0;
    // Subtracting 399 makes the division round down for negative years: -1 belongs to era -1 as
    // its year 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // The day of the year that starts in March: 1 March is 0, 1 April 31 and 1 January 306. For
    // 1970-01-01 the era is 4 and doe 135,080, and 4 * 146,097 + 135,080 - 719,468 = 0.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table, so it must be checked as 1 to 12 before the call.
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Reads exactly `digits` decimal digits from the front of `text`.
std::optional<int> takeDigits(std::string_view& text, std::size_t digits) {
    // On failure the view is left untouched; on success exactly the digits are gone from it.
    if (text.size() < digits) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(digits);
    return value;
}

bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

// "YYYY-MM-DD", checked to be a day of the calendar.
bool takeDate(std::string_view& text, CivilTime& civil) {
    const auto year = takeDigits(text, 4);
    if (!year || !take(text, '-')) {
        return false;
    }
    const auto month = takeDigits(text, 2);
    if (!month || !take(text, '-')) {
        return false;
    }
    const auto day = takeDigits(text, 2);
    // The month is tested before daysInMonth uses it. `civil` is written only once the whole date
    // holds.
    if (!day || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) {
        return false;
    }
    civil.year = *year;
    civil.month = *month;
    civil.day = *day;
    return true;
}

// "HH:MM", then ":SS" unless `secondsOptional` and no colon follows.
bool takeTimeOfDay(std::string_view& text, CivilTime& civil, bool secondsOptional) {
    const auto hour = takeDigits(text, 2);
    if (!hour || *hour > 23 || !take(text, ':')) {
        return false;
    }
    const auto minute = takeDigits(text, 2);
    if (!minute || *minute > 59) {
        return false;
    }
    civil.hour = *hour;
    civil.minute = *minute;
    // Without seconds, `civil.second` keeps the value it came with, 0 in a fresh CivilTime.
    if (secondsOptional && (text.empty() || text.front() != ':')) {
        return true;
    }
    if (!take(text, ':')) {
        return false;
    }
    const auto second = takeDigits(text, 2);
    if (!second || *second > 59) {
        return false;
    }
    civil.second = *second;
    return true;
}

// A fraction of a second, ".5" or ",250": its milliseconds, finer digits dropped.
int takeFraction(std::string_view& text) {
    if (text.empty() || (text.front() != '.' && text.front() != ',')) {
        return 0;
    }
    text.remove_prefix(1);
    int ms = 0;
    int weight = 100;
    while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
        // The weight runs 100, 10, 1 and then 0, so ".1239" gives 123 and further digits add
        // nothing.
        ms += (text.front() - '0') * weight;
        weight /= 10;
        text.remove_prefix(1);
    }
    return ms;
}

// "Z", "+HH:MM", "+HHMM" or "+HH" (or with "-"): seconds east of UTC.
std::optional<int> takeOffset(std::string_view& text) {
    if (take(text, 'Z')) {
        return 0;
    }
    const int sign = take(text, '+') ? 1 : take(text, '-') ? -1 : 0;
    if (sign == 0) {
        return std::nullopt;
    }
    const auto hours = takeDigits(text, 2);
    if (!hours || *hours > 23) {
        return std::nullopt;
    }
    int minutes = 0;
    if (!text.empty()) {
        // The colon may be missing, so the result is not looked at. Whatever follows the hours
        // must be minutes, or the offset is refused.
        take(text, ':');
        const auto m = takeDigits(text, 2);
        if (!m || *m > 59) {
            return std::nullopt;
        }
        minutes = *m;
    }
    // The sign covers hours and minutes alike: "-05:30" is -(18,000 + 1,800) = -19,800.
    return sign * (*hours * 3600 + minutes * 60);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // Plain division cuts towards zero, which would put the last millisecond of 1969 on 1 January
    // 1970; this gives day -1.
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

}  // namespace

std::int64_t epochMsOfCivil(const CivilTime& c) {
    const std::int64_t days = daysFromCivil(c.year, c.month, c.day);
    return ((days * 24 + c.hour) * 60 + c.minute) * 60'000 + c.second * std::int64_t{1000};
}

CivilTime civilOfEpochMs(std::int64_t ms) {
    const std::int64_t z = floorDiv(ms, 86'400'000) + 719468;
    // Seconds since that day's midnight, 0 to 86,399 before 1970 too: for ms = -1 it is -1 +
    // 86,400 = 86,399, which is 23:59:59.
    const std::int64_t secondOfDay = floorDiv(ms, 1000) - (z - 719468) * 86'400;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The three terms take out the leap days before the division by 365, so that the last day of a
    // leap year does not spill into the next year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // `mp` counts months from March as 0, so 10 and 11 are January and February, which get their
    // calendar year back below.
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2 ? 1 : 0));
    c.hour = static_cast<int>(secondOfDay / 3600);
    c.minute = static_cast<int>(secondOfDay / 60 % 60);
    c.second = static_cast<int>(secondOfDay % 60);
    return c;
}

std::optional<LogTime> parseLogTime(std::string_view text) {
    CivilTime civil;
    if (!takeDate(text, civil) || !take(text, 'T') || !takeTimeOfDay(text, civil, false)) {
        return std::nullopt;
    }
    const int ms = takeFraction(text);
    const std::optional<int> offset = takeOffset(text);
    if (!offset || !text.empty()) {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 03:04:05 at +01:00 is 02:04:05Z.
    return LogTime{epochMsOfCivil(civil) + ms - *offset * std::int64_t{1000}, *offset};
}

std::string wallClockText(std::int64_t ms, int offsetSeconds) {
    const CivilTime c = civilOfEpochMs(ms + offsetSeconds * std::int64_t{1000});
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    return text;
}

std::string logTimeText(std::int64_t ms, int offsetSeconds) {
    std::string text = wallClockText(ms, offsetSeconds);
    // Index 10 is the space between date and time, which holds for years of four digits.
    text[10] = 'T';
    // Hours and minutes are taken from the magnitude, as the remainder of a negative offset would
    // carry a second minus sign.
    const int east = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    char offset[16];
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', east / 3600,
                  east / 60 % 60);
    return text + offset;
}

std::optional<NamedTime> parseNamedTime(std::string_view text) {
    NamedTime named;
    if (!takeDate(text, named.civil)) {
        return std::nullopt;
    }
    if (text.empty()) {
        return named;
    }
    if (!take(text, 'T') && !take(text, ' ')) {
        return std::nullopt;
    }
    if (!takeTimeOfDay(text, named.civil, true)) {
        return std::nullopt;
    }
    if (!text.empty()) {
        // An offset that is present must be valid and end the text. Without one the field stays
        // empty, which differs from an offset of 0.
        named.offsetSeconds = takeOffset(text);
        if (!named.offsetSeconds || !text.empty()) {
            return std::nullopt;
        }
    }
    return named;
}

}  // namespace frg
