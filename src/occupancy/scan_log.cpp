/*
 * Turns the text of a scan log into runs and busy periods, and formats frequencies and durations
 * for output. readScanLog cuts the text into lines and hands them in order to a LogReader, which
 * sends lines starting with '#' to record and other non-empty ones to activity. The reader keeps
 * one run open at a time; periods, holds and lockouts attach to it until an end record, the next
 * run-start or finish closes it. Runs are referred to by index, so appendScanLog has to renumber
 * them when it joins two logs.
 */
#include "occupancy/scan_log.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "tuning/tuning_limits.h"

namespace frg {
namespace {

std::optional<std::int64_t> hzOf(std::string_view mhz) {
    const MegahertzValue value = megahertzValue(mhz);
    if (value.kind != MegahertzValue::Kind::Hertz) {
        return std::nullopt;
    }
    return value.hz;
}

// Seconds as the log writes them ("12.3"; more decimals are taken too), in whole milliseconds.
std::optional<std::int64_t> msOfSeconds(std::string_view text) {
    // The limit is tested after each digit, so the product stays near 10^13 at most and the later
    // multiplication by 1000 cannot overflow.
    std::int64_t ms = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        ms = ms * 10 + (text[i] - '0');
        if (ms > 1'000'000'000'000) {
            return std::nullopt;
        }
    }
    // At least one digit must stand before the point: ".5" is refused, and so is an empty text.
    if (i == 0) {
        return std::nullopt;
    }
    ms *= 1000;
    if (i < text.size()) {
        if (text[i] != '.' || i + 1 == text.size()) {
            return std::nullopt;
        }
        // The weight runs 100, 10, 1, 0, so decimals past the third are cut, not rounded:
        // "12.3456" gives 12000 + 300 + 40 + 5 + 0 = 12345. They must still be digits.
        std::int64_t weight = 100;
        for (++i; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            ms += (text[i] - '0') * weight;
            weight /= 10;
        }
    }
    return ms;
}

// Empty parts are kept, so an empty field still counts towards the five an activity line must
// have; an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(end + 1);
    }
}

// The first word of `rest` (up to a single space), which loses it and that space.
std::string_view takeWord(std::string_view& rest) {
    const std::size_t end = rest.find(' ');
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return word;
}

// "MHZ MODE NAME...": the channel and its name (the rest, maybe empty).
std::optional<std::pair<ChannelKey, std::string>> channelOf(std::string_view rest) {
    const std::optional<std::int64_t> hz = hzOf(takeWord(rest));
    const std::string_view mode = takeWord(rest);
    if (!hz || mode.empty()) {
        return std::nullopt;
    }
    return std::pair{ChannelKey{*hz, std::string(mode)}, std::string(rest)};
}

// "FROM-TO/STEP" in MHz.
std::optional<SearchBand> bandOf(std::string_view text, std::string_view mode) {
    // "144-146/0.0125" gives 144000000, 146000000 and 12500 Hz. A step of zero is refused because
    // SearchBand divides by it, and a TO below FROM because steps() relies on the difference not
    // being negative.
    const std::size_t dash = text.find('-');
    const std::size_t slash = text.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash ||
        mode.empty()) {
        return std::nullopt;
    }
    const auto from = hzOf(text.substr(0, dash));
    const auto to = hzOf(text.substr(dash + 1, slash - dash - 1));
    const auto step = hzOf(text.substr(slash + 1));
    if (!from || !to || !step || *step <= 0 || *to < *from) {
        return std::nullopt;
    }
    return SearchBand{*from, *to, *step, std::string(mode)};
}

// A word that starts a key=value field: lower-case letters, digits and '-' before the '='.
bool isKeyField(std::string_view word) {
    const std::size_t equals = word.find('=');
    if (equals == 0 || equals == std::string_view::npos) {
        return false;
    }
    return std::all_of(
        word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals),
        [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// The key=value fields of a run-start. A word that is no field goes on the value before it
// with its space: a list's path may hold spaces.
std::vector<std::pair<std::string, std::string>> fieldsOf(std::string_view rest) {
    // With "list=/my scans/a.txt priority=145.5", the word "scans/a.txt" has no '=' and is joined
    // to the list's value, giving "/my scans/a.txt"; "priority" then starts a new field. Words
    // ahead of the first field are dropped.
    std::vector<std::pair<std::string, std::string>> fields;
    while (!rest.empty()) {
        const std::string_view word = takeWord(rest);
        if (isKeyField(word)) {
            const std::size_t equals = word.find('=');
            fields.emplace_back(word.substr(0, equals), word.substr(equals + 1));
        } else if (!fields.empty()) {
            fields.back().second.append(" ").append(word);
        }
    }
    return fields;
}

// Builds a ScanLog from lines given in file order. Call finish once after the last line, or a run
// without an end record keeps no end time. `source` is held as a view and must outlive the reader.
class LogReader {
  public:
    explicit LogReader(std::string_view source) : source_(source) {}

    // The CR goes first, so a line holding just a CR counts as blank, not as unreadable.
    void line(std::string_view text, std::size_t number) {
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
        const bool read = text.empty() || (text.front() == '#' ? record(text) : activity(text));
        if (!read) {
            if (log_.unreadable++ == 0) {
                log_.firstUnreadable = std::string(source_) + ":" + std::to_string(number);
            }
        }
    }

    // Callable on an rvalue only, since it moves the log out. A run still open ends at the latest
    // instant seen and is marked as having no recorded end.
    ScanLog finish() && {
        endRun(lastMs_, false);
        return std::move(log_);
    }

  private:
    bool activity(std::string_view text) {
        const std::vector<std::string_view> fields = split(text, '\t');
        if (fields.size() != 5) {
            return false;
        }
        const std::optional<LogTime> opened = parseLogTime(fields[0]);
        const std::optional<std::int64_t> hz = hzOf(fields[1]);
        const std::optional<std::int64_t> length = msOfSeconds(fields[4]);
        if (!opened || !hz || fields[2].empty() || !length) {
            return false;
        }
        // The name may be empty, unlike the mode. The period takes the index of the open run, or
        // none when it lies outside a run.
        BusyPeriod period{ChannelKey{*hz, std::string(fields[2])}, std::string(fields[3]), *opened,
                          *length, run_};
        seen(period.endMs());
        log_.periods.push_back(std::move(period));
        return true;
    }

    // A record: true when it is well formed, or of a kind this reader leaves alone.
    bool record(std::string_view text) {
        if (!text.starts_with("# ")) {
            return true;
        }
        std::string_view rest = text.substr(2);
        const std::string_view kind = takeWord(rest);
        // The kind is checked before the time, so a record of an unknown kind may have anything
        // after its name without being counted as unreadable.
        const bool known = kind == "run-start" || kind == "run-end" || kind == "hold" ||
                           kind == "lockout" || kind == "stopped-by";
        if (!known) {
            return true;
        }
        const std::optional<LogTime> at = parseLogTime(takeWord(rest));
        if (!at) {
            return false;
        }
        if (kind == "run-start") {
            return runStart(*at, rest);
        }
        if (!run_) {
            return true;  // the rest of a run whose start is not in this log
        }
        // Done before the rest of the record is checked, so even a malformed hold or lockout
        // extends the run to its time.
        seen(at->ms);
        if (kind == "run-end" || kind == "stopped-by") {
            endRun(at->ms, true, kind == "stopped-by" ? std::string(rest) : std::string());
            return true;
        }
        if (kind == "hold") {
            return hold(at->ms, rest);
        }
        const auto channel = channelOf(rest);
        if (!channel) {
            return false;
        }
        currentRun().lockouts.push_back(Lockout{channel->first, at->ms});
        return true;
    }

    // A bad priority or search makes the line count as unreadable, yet the run is still opened, so
    // the lines after it have a run to belong to.
    bool runStart(const LogTime& at, std::string_view rest) {
        endRun(lastMs_, false);
        ScanRun run;
        run.start = at;
        bool wellFormed = true;
        std::string search, mode;
        for (auto& [key, value] : fieldsOf(rest)) {
            if (key == "list") {
                run.listPath = value;
            } else if (key == "search") {
                search = value;
            } else if (key == "mode") {
                mode = value;
            } else if (key == "priority") {
                run.priorityHz = hzOf(value);
                wellFormed = wellFormed && run.priorityHz.has_value();
            }
        }
        // The band is built after the loop because it needs both search and mode, which may come
        // in either order.
        if (!search.empty()) {
            run.search = bandOf(search, mode);
            wellFormed = wellFormed && run.search.has_value();
        }
        log_.runs.push_back(std::move(run));
        run_ = log_.runs.size() - 1;
        // Assigned, not raised through seen: an earlier run may have reached a later instant,
        // which must not stretch this one. For the same reason the old run is closed before this
        // point.
        lastMs_ = at.ms;
        return wellFormed;
    }

    bool hold(std::int64_t at, std::string_view rest) {
        const std::string_view state = takeWord(rest);
        if (state == "off" && rest.empty()) {
            closeHold(at);
            return true;
        }
        const auto channel = state == "on" ? channelOf(rest) : std::nullopt;
        if (!channel) {
            return false;
        }
        // Reached only once the new channel has been read, so a malformed line leaves the earlier
        // hold open. "on" at 1000, "on" at 5000 and "off" at 9000 give holds of 1000-5000 and
        // 5000-9000.
        closeHold(at);
        currentRun().holds.push_back(Hold{channel->first, at, at});
        holdOpen_ = true;
        return true;
    }

    // Does nothing when no hold is open. A time before the hold's start gives a hold of zero
    // length.
    void closeHold(std::int64_t at) {
        if (holdOpen_) {
            currentRun().holds.back().toMs = std::max(at, currentRun().holds.back().fromMs);
            holdOpen_ = false;
        }
    }

    void endRun(std::int64_t at, bool recorded, std::string stoppedBy = {}) {
        if (!run_) {
            return;
        }
        ScanRun& run = currentRun();
        run.endMs = std::max(at, run.start.ms);
        run.endRecorded = recorded;
        run.stoppedBy = std::move(stoppedBy);
        // Must come before run_ is reset, as closeHold reaches the hold through the current run.
        closeHold(run.endMs);
        // A hold may have been closed at a time after the run's end: with "off" at 9000 and
        // run-end at 6000, it is cut to 6000.
        for (Hold& h : run.holds) {
            h.toMs = std::min(h.toMs, run.endMs);
        }
        run_.reset();
    }

    void seen(std::int64_t ms) { lastMs_ = std::max(lastMs_, ms); }

    // Requires an open run. The reference lasts only until another run is pushed, which may move
    // them all; that is why run_ is an index.
    ScanRun& currentRun() { return log_.runs[*run_]; }

    std::string_view source_;
    ScanLog log_;
    std::optional<std::size_t> run_;  // the run being read
    bool holdOpen_ = false;           // its last hold has no end yet
    std::int64_t lastMs_ = 0;         // the latest instant of the run being read
};

}  // namespace

// The range is tested before the remainder. From 144000000 by 12500, 144025000 is a step (25000 %
// 12500 = 0) and 144030000 is not (remainder 5000).
bool SearchBand::holds(const ChannelKey& channel) const {
    return channel.mode == mode && channel.hz >= fromHz && channel.hz <= toHz &&
           (channel.hz - fromHz) % stepHz == 0;
}

// Both ends count: 144 to 146 MHz by 12.5 kHz is 2000000 / 12500 + 1 = 161. If TO is off the grid,
// the last step lies below it.
std::size_t SearchBand::steps() const {
    return static_cast<std::size_t>((toHz - fromHz) / stepHz) + 1;
}

// The padding keeps leading zeros of the fraction: 145012500 leaves 12500 / 100 = 125, written
// "145.0125".
std::string mhzText(std::int64_t hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%04lld", static_cast<long long>(hz / 1'000'000),
                  static_cast<long long>(hz % 1'000'000 / 100));
    return text;
}

// Adding 50 before dividing rounds to the nearest tenth: 812350 gives 8124, "812.4", while 812349
// gives 8123, "812.3".
std::string secondsText(std::int64_t ms) {
    const std::int64_t tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

ScanLog readScanLog(std::string_view text, std::string_view source) {
    LogReader reader(source);
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        reader.line(text.substr(0, end), ++number);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return std::move(reader).finish();
}

// The shift is taken before any run is added: with two runs in `log`, run 0 of `more` becomes run
// 2.
void appendScanLog(ScanLog& log, ScanLog more) {
    const std::size_t shift = log.runs.size();
    for (BusyPeriod& period : more.periods) {
        if (period.run) {
            *period.run += shift;
        }
        log.periods.push_back(std::move(period));
    }
    for (ScanRun& run : more.runs) {
        log.runs.push_back(std::move(run));
    }
    // Tested before the counts are added, so the name kept is that of the first unreadable line
    // across both logs.
    if (log.unreadable == 0) {
        log.firstUnreadable = std::move(more.firstUnreadable);
    }
    log.unreadable += more.unreadable;
}

}  // namespace frg
