/*
 * Writes an Occupancy as two reports: reportText with aligned columns and rounded figures,
 * reportTsv with tab-separated fields. Both list the channels in the order they come in, then the
 * hours of the day as busiestHours sorts them. The figures arrive already summed; only the share
 * of an hour is worked out here, by ratio(). A share that cannot be known stays an empty optional
 * until percentText or fractionText writes it.
 */
#include "occupancy/report_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace frg {
namespace {

// A word of the log as it may go to a terminal: a control byte (only a hand-edited log has
// one) becomes a space.
std::string printable(std::string text) {
    // In the TSV this also keeps a tab or line break in a name from splitting its row. Bytes from
    // 0x80 up pass, so UTF-8 stays whole; without the cast they would be negative where char is
    // signed and become spaces.
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return text;
}

std::string percentText(std::optional<double> share) {
    if (!share) {
        return "-";
    }
    // A share under 0.05% would round to "0.0%" and look like none: 0.0003 gives "<0.1%", while 0
    // itself gives "0.0%".
    if (*share > 0 && *share < 0.0005) {
        return "<0.1%";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", *share * 100);
    return text;
}

// An unknown share is an empty field, which keeps it apart from a measured 0, written "0.0000".
std::string fractionText(std::optional<double> share) {
    if (!share) {
        return "";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", *share);
    return text;
}

std::optional<double> ratio(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(part) / static_cast<double>(whole);
}

// "7 h 58 min", "12 min 5 s", "40 s".
std::string durationText(std::int64_t ms) {
    // Rounded before the unit is chosen, so 59,600 ms reads "1 min 0 s" and not "60 s". From an
    // hour up the seconds are dropped: 28,739 s reads "7 h 58 min".
    const std::int64_t s = (ms + 500) / 1000;
    char text[48];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%lld h %lld min", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60));
    } else if (s >= 60) {
        std::snprintf(text, sizeof text, "%lld min %lld s", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    } else {
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(s));
    }
    return text;
}

std::string wallClock(const Occupancy& o, std::int64_t ms) {
    return wallClockText(ms, o.wallClock.offsetAt(ms));
}

// A table of columns, each left or right aligned to its widest cell; the last column is left
// unpadded, so that a long name costs no blanks.
class Table {
  public:
    // The header becomes the first row, so text() always has one to count the columns by.
    // `rightAligned` needs a letter for each column, and no row may have more cells than the
    // header, or text() would reach past the end of `widths`.
    Table(std::vector<std::string> header, std::string rightAligned)
        : rows_{std::move(header)}, right_(std::move(rightAligned)) {}
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }

    std::string text() const {
        std::vector<std::size_t> widths(rows_.front().size());
        for (const auto& row : rows_) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                widths[i] = std::max(widths[i], row[i].size());
            }
        }
        std::string text;
        for (const auto& row : rows_) {
            std::string line;
            for (std::size_t i = 0; i < row.size(); ++i) {
                const std::string pad(widths[i] - row[i].size(), ' ');
                const bool last = i + 1 == row.size();
                line += right_[i] == 'r' ? pad + row[i] : last ? row[i] : row[i] + pad;
                line += last ? "" : "  ";
            }
            // An empty last cell, as for a channel without a name, would otherwise leave the
            // padding and separator before it at the end of the line.
            while (!line.empty() && line.back() == ' ') {
                line.pop_back();
            }
            text += line + "\n";
        }
        return text;
    }

  private:
    std::vector<std::vector<std::string>> rows_;
    std::string right_;  // 'r' or 'l' for each column
};

// The hours of the day that heard anything, busiest first.
std::vector<int> busiestHours(const Occupancy& o) {
    std::vector<int> hours;
    for (int h = 0; h < 24; ++h) {
        const HourOccupancy& hour = o.hours[static_cast<std::size_t>(h)];
        // An hour can have open time without a period of its own, when one that opened earlier
        // runs on into it.
        if (hour.openMs > 0 || hour.periods > 0) {
            hours.push_back(h);
        }
    }
    // The stable sort leaves hours that tie on both open time and periods in clock order.
    std::stable_sort(hours.begin(), hours.end(), [&](int a, int b) {
        const HourOccupancy& x = o.hours[static_cast<std::size_t>(a)];
        const HourOccupancy& y = o.hours[static_cast<std::size_t>(b)];
        return x.openMs != y.openMs ? x.openMs > y.openMs : x.periods > y.periods;
    });
    return hours;
}

std::string scannedLine(const Occupancy& o) {
    if (o.runs == 0) {
        return "no run recorded in the log: how long each channel was scanned is unknown";
    }
    // The duration is the sum over the runs, while the two times are the outer ends and may
    // enclose gaps: runs from 01:00 to 02:00 and from 05:00 to 06:00 read as 2 h 0 min, 01:00 to
    // 06:00.
    std::string line = std::to_string(o.runs) + (o.runs == 1 ? " run, " : " runs, ") +
                       durationText(o.runningMs) + " scanned";
    if (!o.running.empty()) {
        line += ", " + wallClock(o, o.running.front().fromMs) + " to " +
                wallClock(o, o.running.back().toMs);
    }
    return line;
}

std::string twoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

}  // namespace

std::string reportText(const Occupancy& o) {
    // With no channels there are no tables, but any runs are still told, so that silence differs
    // from not having scanned.
    if (o.channels.empty()) {
        return "nothing heard\n" + (o.runs == 0 ? std::string() : scannedLine(o) + "\n");
    }
    std::string text = std::to_string(o.channels.size()) +
                       (o.channels.size() == 1 ? " channel" : " channels") + " heard; " +
                       scannedLine(o) + "\n\n";
    Table channels({"MHz", "Mode", "Periods", "Open s", "Share", "Longest s", "Last heard", "Name"},
                   "rlrrrrll");
    for (const ChannelOccupancy& c : o.channels) {
        channels.add({mhzText(c.channel.hz), printable(c.channel.mode), std::to_string(c.periods),
                      secondsText(c.openMs), percentText(c.share()), secondsText(c.longestMs),
                      wallClockText(c.lastHeard.ms, c.lastHeard.offsetSeconds), printable(c.name)});
    }
    text += channels.text();
    text += "\nBusiest hours of the day\n";
    Table hours({"Hour", "Periods", "Open s", "Share"}, "lrrr");
    for (const int h : busiestHours(o)) {
        const HourOccupancy& hour = o.hours[static_cast<std::size_t>(h)];
        // The modulo makes the last hour of the day read "23:00-00:00".
        hours.add({twoDigits(h) + ":00-" + twoDigits((h + 1) % 24) + ":00",
                   std::to_string(hour.periods), secondsText(hour.openMs),
                   percentText(ratio(hour.openMs, hour.runningMs))});
    }
    return text + hours.text();
}

// Both header lines are written even when nothing was heard. An empty line parts the two tables,
// whose columns differ, and the fields of each row have to keep the order of their header.
std::string reportTsv(const Occupancy& o) {
    std::string text =
        "mhz\tmode\tname\tperiods\tseconds_open\tseconds_scanned\tshare\tlongest_seconds\t"
        "last_heard\n";
    for (const ChannelOccupancy& c : o.channels) {
        text += mhzText(c.channel.hz) + "\t" + printable(c.channel.mode) + "\t" +
                printable(c.name) + "\t" + std::to_string(c.periods) + "\t" +
                secondsText(c.openMs) + "\t" + secondsText(c.scannedMs) + "\t" +
                fractionText(c.share()) + "\t" + secondsText(c.longestMs) + "\t" +
                logTimeText(c.lastHeard.ms, c.lastHeard.offsetSeconds) + "\n";
    }
    text += "\nhour\tperiods\tseconds_open\tseconds_running\tshare\n";
    for (const int h : busiestHours(o)) {
        const HourOccupancy& hour = o.hours[static_cast<std::size_t>(h)];
        text += twoDigits(h) + "\t" + std::to_string(hour.periods) + "\t" +
                secondsText(hour.openMs) + "\t" + secondsText(hour.runningMs) + "\t" +
                fractionText(ratio(hour.openMs, hour.runningMs)) + "\n";
    }
    return text;
}

}  // namespace frg
