// Times in the scan log and on the report's command line: ISO 8601 read and written without the
// C library's time zone, so that a log reads the same on every machine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace frg {

// An instant as the log writes it: when, and the UTC offset of the wall clock that wrote it.
struct LogTime {
    std::int64_t ms = 0;    // since 1970-01-01T00:00:00Z
    int offsetSeconds = 0;  // east of UTC
};

// "2026-12-21T03:04:05+01:00" (also "Z", "+0100", and a fraction of a second after the
// seconds). Nothing for anything else, a 30th of February included.
std::optional<LogTime> parseLogTime(std::string_view text);

// A day and a time of day, as a wall clock reads.
struct CivilTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Milliseconds since the epoch of a wall-clock reading taken as UTC, and back.
std::int64_t epochMsOfCivil(const CivilTime& civil);
CivilTime civilOfEpochMs(std::int64_t ms);

// The wall clock at `ms` with `offsetSeconds`: "2026-12-21 03:04:05".
std::string wallClockText(std::int64_t ms, int offsetSeconds);
// As the log writes it: "2026-12-21T03:04:05+01:00". Milliseconds are cut, not rounded.
std::string logTimeText(std::int64_t ms, int offsetSeconds);

// A moment a user names: "2026-12-21", "2026-12-21T03:04" or "2026-12-21T03:04:05" (a space for
// the "T" too), maybe followed by "Z" or an offset ("+01:00", "+0100"). Without an offset the
// time is the local one, which only the caller's time zone can place.
struct NamedTime {
    CivilTime civil;
    std::optional<int> offsetSeconds;
};
std::optional<NamedTime> parseNamedTime(std::string_view text);

}  // namespace frg
