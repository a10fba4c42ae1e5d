/*
 * Keeps the newest lines of a running scan log and rebuilds from them a log that can be read as a
 * whole. Lines enter at the back in add() and leave at the front once a bound is passed; a leaving
 * line updates the run start, lockouts and hold that still apply, and moves the start of the
 * window forward. The readers put these carried lines before the kept ones and parse the text
 * afresh at each call.
 */
#include "occupancy/kept_log.h"

#include <algorithm>
#include <utility>

namespace frg {
namespace {

// The words of a record after its "# ": its kind, its time and what follows; nothing for an
// activity line.
struct RecordWords {
    // The views point into the line given to recordWords, so that line must stay alive and unmoved
    // while they are used.
    std::string_view kind;
    std::string_view time;
    std::string_view rest;
};

std::optional<RecordWords> recordWords(std::string_view line) {
    if (!line.starts_with("# ")) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(2);
    const auto word = [&rest] {
        const std::size_t end = rest.find(' ');
        const std::string_view w = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        return w;
    };
    RecordWords words;
    words.kind = word();
    words.time = word();
    words.rest = rest;
    return words;
}

// The latest instant a line speaks of: a record's time, the end of an activity line's period.
std::optional<std::int64_t> lastInstantOf(const std::string& line) {
    if (const std::optional<RecordWords> record = recordWords(line)) {
        const std::optional<LogTime> at = parseLogTime(record->time);
        return at ? std::optional(at->ms) : std::nullopt;
    }
    // The line is parsed as a log of its own; a line that yields no period has no instant and
    // leaves the window alone.
    const ScanLog one = readScanLog(line, "");
    return one.periods.size() == 1 ? std::optional(one.periods[0].endMs()) : std::nullopt;
}

bool endsARun(std::string_view kind) {
    return kind == "run-end" || kind == "stopped-by";
}

std::string textOf(const std::optional<std::string>& runStart,
                   const std::vector<std::string>& lockouts, const std::optional<std::string>& hold,
                   const std::deque<std::string>& lines) {
    std::string text;
    if (runStart) {
        text += *runStart + "\n";
        for (const std::string& lockout : lockouts) {
            text += lockout + "\n";
        }
        if (hold) {
            text += *hold + "\n";
        }
    }
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

}  // namespace

void KeptScanLog::add(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty()) {
            continue;
        }
        if (const std::optional<RecordWords> record = recordWords(line)) {
            // The flag follows the newest line, not the oldest kept, so it stays right when the
            // run's start is left out.
            if (record->kind == "run-start") {
                runOpen_ = true;
            } else if (endsARun(record->kind)) {
                runOpen_ = false;
            }
        }
        bytes_ += line.size() + 1;
        lines_.push_back(std::move(line));
        ++added_;
        // bytes_ counts each kept line and its line end, so it is 0 once lines_ is empty and the
        // loop ends even for a single line above the byte bound.
        while (lines_.size() > kMostLines || bytes_ > kMostBytes) {
            leaveOutOldest();
        }
    }
}

void KeptScanLog::leaveOutOldest() {
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    bytes_ -= line.size() + 1;
    if (const std::optional<std::int64_t> at = lastInstantOf(line)) {
        // The maximum keeps the window from moving back when a later line speaks of an earlier
        // instant.
        leftOutUntilMs_ = std::max(leftOutUntilMs_.value_or(*at), *at);
    }
    const std::optional<RecordWords> record = recordWords(line);
    if (!record) {
        return;
    }
    if (record->kind == "run-start") {
        // `record` looks into `line`, so each branch moves the line only after its last look at
        // the record.
        runStart_ = std::move(line);
        lockouts_.clear();
        hold_.reset();
    } else if (endsARun(record->kind)) {
        runStart_.reset();
        lockouts_.clear();
        hold_.reset();
    } else if (record->kind == "lockout" && runStart_) {
        lockouts_.push_back(std::move(line));
    } else if (record->kind == "hold" && runStart_) {
        if (record->rest.starts_with("on ")) {
            hold_ = std::move(line);
        } else {
            hold_.reset();
        }
    }
}

ScanLog KeptScanLog::log() const {
    return readScanLog(textOf(runStart_, lockouts_, hold_, lines_), "the scan");
}

Window KeptScanLog::window() const {
    return Window{leftOutUntilMs_, std::nullopt};
}

Occupancy KeptScanLog::occupancyAt(std::optional<LogTime> now, std::string_view open) const {
    std::string text = textOf(runStart_, lockouts_, hold_, lines_);
    // `open` must bring its own line end, because the end record is put straight behind it. That
    // record exists only in this text; the kept lines stay as they are.
    text += open;
    if (runOpen_ && now) {
        text += "# run-end " + logTimeText(now->ms, now->offsetSeconds) + "\n";
    }
    // The window cuts off the part of the run whose activity lines are gone, which would otherwise
    // count as scanned and silent.
    return occupancyOf(readScanLog(text, "the scan"), window());
}

}  // namespace frg
