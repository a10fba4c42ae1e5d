#include "scanning/scan_record.h"

#include <chrono>
#include <cstdio>

namespace frg {
namespace {

using Seconds = std::chrono::duration<double>;

constexpr Milliseconds kStatusInterval{100};
constexpr Milliseconds kRateWindow{1000};

// MHz with four decimals: the 100 Hz steps every range tunes in.
std::string fourDecimals(std::int64_t hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%04lld", static_cast<long long>(hz / 1'000'000),
                  static_cast<long long>(hz % 1'000'000 / 100));
    return text;
}

// The name as one column of the log.
std::string logColumn(std::string name) {
    for (char& c : name) {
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

}  // namespace

std::string activityLine(const std::string& openedAt, const ScanChannel& channel,
                         Clock::TimePoint::duration open) {
    return openedAt + "\t" + fourDecimals(channel.channel.hz) + "\t" + channel.channel.mode + "\t" +
           logColumn(channel.channel.name) + "\t" +
           oneDecimal(std::chrono::duration_cast<Seconds>(open).count()) + "\n";
}

ScanRecord::ScanRecord(Clock& clock, Timestamp timestamp, Sink activity, Sink status,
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
    auto& [name, count] = periods_[{channel.channel.hz, channel.channel.mode}];
    name = channel.channel.name;
    ++count;
    activity_(activityLine(timestamp_(opened), channel, closed - opened));
    showStatus(true);
}

void ScanRecord::held(bool on) {
    held_ = on;
    showStatus(true);
}

void ScanRecord::lockedOut(const ScanChannel&) {
    showStatus(true);
}

void ScanRecord::showStatus(bool now) {
    if (!status_) {
        return;
    }
    const Clock::TimePoint t = clock_.now();
    if (!now && t - lastStatus_ < kStatusInterval) {
        return;
    }
    lastStatus_ = t;
    std::string line = oneDecimal(rate_) + " ch/s  " + fourDecimals(current_.channel.hz) +
                       " MHz  " + current_.channel.mode;
    if (!current_.channel.name.empty()) {
        line += "  " + escapedForMessage(current_.channel.name, charset_, 24);
    }
    if (busy_) {
        line += "  busy";
    }
    if (held_) {
        line += "  held";
    }
    status_(line);
}

std::string ScanRecord::summary() const {
    const double seconds = std::chrono::duration_cast<Seconds>(clock_.now() - start_).count();
    std::string text =
        "Channels visited: " + std::to_string(visits_) + " in " + oneDecimal(seconds) + " s (" +
        oneDecimal(seconds > 0 ? static_cast<double>(visits_) / seconds : 0) + " a second)\n";
    int total = 0;
    std::string lines;
    for (const auto& [key, value] : periods_) {
        total += value.second;
        lines += "  " + fourDecimals(key.first) + " MHz  " + key.second +
                 (value.first.empty() ? "" : "  " + escapedForMessage(value.first, charset_)) +
                 "  " + std::to_string(value.second) + "\n";
    }
    return text + "Busy periods: " + std::to_string(total) + "\n" + lines;
}

}  // namespace frg
