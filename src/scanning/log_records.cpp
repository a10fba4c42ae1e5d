/*
 * Builds each record of the scan log as one string ending in a line end, and leaves the writing to
 * the caller, who also passes the time as finished text. Frequencies go through fourDecimals;
 * names, the list's path and the stopper's own words go through escaped. No state is kept between
 * calls.
 */
#include "scanning/log_records.h"

#include <cstdio>
#include <limits>
#include <string_view>

#include "base/message_text.h"

namespace frg {
namespace {

// A user's word in a record: as messages escape it (no control byte, no tab), valid UTF-8 as it
// is, and whole.
std::string escaped(std::string_view word) {
    // The largest size_t as the limit is what keeps a long path or name whole.
    return escapedForMessage(word, Charset::Utf8, std::numeric_limits<std::size_t>::max());
}

std::string channelFields(const ScanChannel& channel) {
    // The mode word goes in unescaped, so it must already be a plain word without spaces; the name
    // comes last.
    std::string fields = fourDecimals(channel.channel.hz) + " " + channel.channel.mode;
    if (!channel.channel.name.empty()) {
        fields += ' ';
        fields += escaped(channel.channel.name);
    }
    return fields;
}

std::string ms(Milliseconds value) {
    return std::to_string(value.count());
}

}  // namespace

// Integer arithmetic keeps the digits exact: 145512500 gives 145 and 512500 / 100 = 5125, so
// "145.5125"; 5000 gives "0.0050" through the zero padding. Anything below 100 Hz is cut, not
// rounded.
std::string fourDecimals(std::int64_t hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%04lld", static_cast<long long>(hz / 1'000'000),
                  static_cast<long long>(hz % 1'000'000 / 100));
    return text;
}

std::string runStartRecord(const std::string& at, const ScanPlan& plan, const RunSource& source) {
    std::string record = "# run-start " + at + " channels=" + std::to_string(plan.channelCount) +
                         " squelch=" + squelchLineName(source.squelch) +
                         " settle=" + ms(plan.timing.settle) + " resume=" + ms(plan.timing.resume) +
                         " dwell=" + ms(plan.timing.dwell);
    // A search takes precedence: with one set, listPath is not looked at.
    if (source.search) {
        const Search& search = *source.search;
        record += " search=" + fourDecimals(search.fromHz) + "-" + fourDecimals(search.toHz) + "/" +
                  fourDecimals(search.stepHz) + " mode=" + search.mode;
    } else {
        record += " list=" + escaped(source.listPath);
    }
    if (plan.priority) {
        record += " priority=" + fourDecimals(plan.priority->channel.hz);
    }
    return record + "\n";
}

std::string runEndRecord(const std::string& at) {
    return "# run-end " + at + "\n";
}

std::string holdOnRecord(const std::string& at, const ScanChannel& channel) {
    return "# hold " + at + " on " + channelFields(channel) + "\n";
}

std::string holdOffRecord(const std::string& at) {
    return "# hold " + at + " off\n";
}

std::string lockoutRecord(const std::string& at, const ScanChannel& channel) {
    return "# lockout " + at + " " + channelFields(channel) + "\n";
}

std::string stoppedByRecord(const std::string& at, const std::string& who) {
    std::string record = "# stopped-by " + at + " ";
    record += escaped(who);
    return record + "\n";
}

}  // namespace frg
