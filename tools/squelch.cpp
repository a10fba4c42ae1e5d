/*
 * Turns the busy list's text into periods keyed by frequency, then answers from the last tuning
 * and the caller's time whether the squelch is open and when to ask again. No clock is read here:
 * each caller passes `now`, and periods are held as offsets from the first command's time.
 */
#include "squelch.h"

#include <charconv>
#include <cmath>

namespace sim {
namespace {

// The words are views into the caller's text, so they last only as long as it does. '\r' counts as
// a blank, so CRLF lines read alike.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    line = line.substr(0, line.find('#'));
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// The whole word must be a number: "5s" is refused. from_chars also accepts "inf" and "nan", hence
// the isfinite test.
std::optional<double> numberOf(std::string_view word) {
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size() || !std::isfinite(value) ||
        value < 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::pair<std::optional<Squelch>, std::string> Squelch::read(std::string_view text) {
    Squelch squelch;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without '\n' empties the text here; npos + 1 would wrap to 0 and the loop
        // would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::vector<std::string_view> words = wordsOf(line);
        if (words.empty()) {
            continue;
        }
        const std::string where = "line " + std::to_string(number) + ": ";
        const std::optional<double> mhz = numberOf(words[0]);
        if (!mhz || (words.size() != 1 && words.size() != 3)) {
            return {std::nullopt, where + "want MHZ, or MHZ FROM TO (seconds)"};
        }
        // A lone MHZ gets max() as its end, which nextChange leaves out as no real edge.
        Period period{std::chrono::nanoseconds::zero(), std::chrono::nanoseconds::max()};
        if (words.size() == 3) {
            const std::optional<double> from = numberOf(words[1]);
            const std::optional<double> to = numberOf(words[2]);
            if (!from || !to || *to <= *from) {
                return {std::nullopt, where + "FROM and TO are seconds, FROM before TO"};
            }
            period = {std::chrono::nanoseconds(std::llround(*from * 1e9)),
                      std::chrono::nanoseconds(std::llround(*to * 1e9))};
        }
        // Rounding gives the exact integer key that tuned() is matched against: 145.5 becomes
        // 14550000. Repeated lines add periods.
        squelch.busy_[std::llround(*mhz * 1e5)].push_back(period);
    }
    return {squelch, ""};
}

void Squelch::commandArrived(Clock::time_point now) {
    if (!start_) {
        start_ = now;
    }
}

void Squelch::tuned(std::int64_t tensOfHz, Clock::time_point now) {
    commandArrived(now);
    tuned_ = tensOfHz;
    tunedAt_ = now;
}

// Periods are half-open: with 2 to 5, it is open at 2 s and closed at 5 s.
bool Squelch::isOpen(Clock::time_point now) const {
    const auto it = busy_.find(tuned_);
    if (!start_ || it == busy_.end() || now < tunedAt_ + kSettle) {
        return false;
    }
    const auto since = now - *start_;
    for (const Period& p : it->second) {
        if (since >= p.from && since < p.to) {
            return true;
        }
    }
    return false;
}

std::optional<Squelch::Clock::time_point> Squelch::nextChange(Clock::time_point now) const {
    const auto it = busy_.find(tuned_);
    if (!start_ || it == busy_.end()) {
        return std::nullopt;
    }
    // Until settling ends isOpen stays false, so edges before then don't matter.
    if (now < tunedAt_ + kSettle) {
        return tunedAt_ + kSettle;
    }
    std::optional<Clock::time_point> next;
    const auto since = now - *start_;
    for (const Period& p : it->second) {
        for (const auto edge : {p.from, p.to}) {
            // Strictly later, so asking right at an edge yields the following one. Overlaps aren't
            // merged: with 2 to 5 and 4 to 8, asking at 3 s gives 4 s, though the squelch stays
            // open.
            if (edge > since && edge != std::chrono::nanoseconds::max()) {
                const Clock::time_point at = *start_ + edge;
                if (!next || at < *next) {
                    next = at;
                }
            }
        }
    }
    return next;
}

}  // namespace sim
