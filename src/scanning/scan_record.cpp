/*
 * Turns the scan's callbacks into text: tab-separated lines and run records for the activity sink,
 * a throttled status line, and a closing summary. The callbacks keep shared state (current
 * channel, busy and held flags, visit counts, totals per channel) and most then call showStatus,
 * which builds its line from that state. State therefore has to be set before showStatus is
 * called. Times come from the callbacks or from the injected clock, and the timestamp function
 * turns them into text.
 */
#include "scanning/scan_record.h"

#include <chrono>
#include <cstdio>

namespace frg {
namespace {

using Seconds = std::chrono::duration<double>;

constexpr Milliseconds kStatusInterval{100};
constexpr Milliseconds kRateWindow{1000};

// The name as one column of the log.
std::string logColumn(std::string name) {
    for (char& c : name) {
        // Where char is signed, the bytes of a UTF-8 name from 0x80 up are negative and would pass
        // the test below 0x20; as unsigned char they stay as they are.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
    return name;
}

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

double secondsOf(Clock::TimePoint::duration d) {
    return std::chrono::duration_cast<Seconds>(d).count();
}

// "0:05", "12:34", "1:02:03".
std::string clockText(Clock::TimePoint::duration d) {
    // The cast drops the fraction, so 65.9 s gives "1:05". From 3600 s on the hours come in front:
    // 3723 s is 1, 62 % 60 = 2 and 3, "1:02:03".
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

}  // namespace

std::string activityLine(const std::string& openedAt, const ScanChannel& channel,
                         Clock::TimePoint::duration open) {
    return openedAt + "\t" + fourDecimals(channel.channel.hz) + "\t" + channel.channel.mode + "\t" +
           logColumn(channel.channel.name) + "\t" +
           oneDecimal(std::chrono::duration_cast<Seconds>(open).count()) + "\n";
}

// The clock is held by reference and must outlive the record. windowStart_ copies start_, which
// works because start_ is declared before it in the class.
ScanRecord::ScanRecord(Clock& clock, Timestamp timestamp, LineSink activity, LineSink status,
                       Charset charset)
    : clock_(clock),
      timestamp_(std::move(timestamp)),
      activity_(std::move(activity)),
      status_(std::move(status)),
      charset_(charset),
      start_(clock.now()),
      windowStart_(start_) {}

void ScanRecord::visited(const ScanChannel& channel, Clock::TimePoint at) {
    ++visits_;
    ++windowVisits_;
    // The rate changes only at the first visit 1000 ms or more after the window began, and divides
    // by the time that really passed: 20 visits in 1.25 s show as 16.0. Until the first window
    // ends it shows 0.0.
    if (at - windowStart_ >= kRateWindow) {
        rate_ = static_cast<double>(windowVisits_) /
                std::chrono::duration_cast<Seconds>(at - windowStart_).count();
        windowStart_ = at;
        windowVisits_ = 0;
    }
    current_ = channel;
    busy_ = false;
    showStatus(false);
}

void ScanRecord::opened(const ScanChannel& channel, Clock::TimePoint) {
    current_ = channel;
    busy_ = true;
    showStatus(true);
}

void ScanRecord::closed(const ScanChannel& channel, Clock::TimePoint opened,
                        Clock::TimePoint closed) {
    busy_ = false;
    // Keyed by frequency and mode, so later periods on the same channel add up, and one frequency
    // in two modes gets two entries. The name is that of the latest period.
    Periods& periods = periods_[{channel.channel.hz, channel.channel.mode}];
    periods.name = channel.channel.name;
    ++periods.count;
    periods.open += closed - opened;
    // Comes after the totals, so a period whose line the sink fails to write by throwing is still
    // in the summary.
    activity_(activityLine(timestamp_(opened), channel, closed - opened));
    showStatus(true);
}

void ScanRecord::held(bool on) {
    held_ = on;
    heldSince_ = clock_.now();
    activity_(on ? holdOnRecord(now(), current_) : holdOffRecord(now()));
    showStatus(true);
}

void ScanRecord::lockedOut(const ScanChannel& channel) {
    activity_(lockoutRecord(now(), channel));
    showStatus(true);
}

void ScanRecord::tick(Clock::TimePoint) {
    // Only the held time moves on without another callback; the 100 ms limit still applies here.
    if (held_) {
        showStatus(false);
    }
}

void ScanRecord::runStarted(const ScanPlan& plan, const RunSource& source) {
    const std::string at = now();
    activity_(runStartRecord(at, plan, source));
    // The plan's list may be shorter than the channel count, and entries beyond the count have no
    // channel to ask for, hence both bounds.
    for (std::size_t i = 0; i < plan.lockedOut.size() && i < plan.channelCount; ++i) {
        if (plan.lockedOut[i]) {
            activity_(lockoutRecord(at, plan.channelAt(i)));
        }
    }
}

void ScanRecord::runEnded() {
    activity_(runEndRecord(now()));
}

void ScanRecord::stoppedBy(const std::string& who) {
    activity_(stoppedByRecord(now(), who));
}

std::string ScanRecord::now() const {
    return timestamp_(clock_.now());
}

// With `now` true the interval is not waited for. The parameter hides the method of the same name,
// so the clock is read directly.
void ScanRecord::showStatus(bool now) {
    if (!status_) {
        return;
    }
    const Clock::TimePoint t = clock_.now();
    if (!now && t - lastStatus_ < kStatusInterval) {
        return;
    }
    // A line shown at once also restarts the interval for the throttled ones.
    lastStatus_ = t;
    std::string line = (held_ ? "held " + clockText(t - heldSince_) : oneDecimal(rate_) + " ch/s") +
                       "  " + fourDecimals(current_.channel.hz) + " MHz  " + current_.channel.mode;
    if (!current_.channel.name.empty()) {
        line += "  " + escapedForMessage(current_.channel.name, charset_, 24);
    }
    if (busy_) {
        line += "  busy";
    }
    status_(line);
}

std::string ScanRecord::summary() const {
    const double seconds = secondsOf(clock_.now() - start_);
    std::string text =
        "Channels visited: " + std::to_string(visits_) + " in " + oneDecimal(seconds) + " s (" +
        oneDecimal(seconds > 0 ? static_cast<double>(visits_) / seconds : 0) + " a second)\n";
    int total = 0;
    std::string lines;
    // The map's order sorts the lines by frequency, then by mode.
    for (const auto& [key, periods] : periods_) {
        total += periods.count;
        lines += "  " + fourDecimals(key.first) + " MHz  " + key.second +
                 (periods.name.empty() ? "" : "  " + escapedForMessage(periods.name, charset_)) +
                 "  " + std::to_string(periods.count) + "  " + oneDecimal(secondsOf(periods.open)) +
                 " s\n";
    }
    return text + "Busy periods: " + std::to_string(total) + "\n" + lines;
}

}  // namespace frg
