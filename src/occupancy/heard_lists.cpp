/*
 * Turns an Occupancy into text for other programs: rtl_power rows, a channel list and a CHIRP CSV.
 * For the rows, the running intervals of each search are cut into minutes of the wall clock, and a
 * value is the heard time over the scanned time of one step in that minute, both measured by the
 * same overlap count. The two lists walk the channels by frequency, leave out those whose mode the
 * target does not know and say so in `notes`. The Occupancy is only read, and the pointers to its
 * channels are dropped when the call ends.
 */
#include "occupancy/heard_lists.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "tuning/channel_list.h"

namespace frg {
namespace {

// The time the pieces, the slot and `running` (merged) have in common.
std::int64_t overlap(const std::vector<Interval>& pieces, Interval slot,
                     const std::vector<Interval>& running) {
    // The sum is right only if neither list overlaps itself, since a moment covered twice counts
    // twice. A piece from 10 to 50 s in a slot from 0 to 60 s, with the search running from 0 to
    // 20 s and 40 to 60 s, gives 10 + 10 = 20 s.
    std::int64_t total = 0;
    for (const Interval& p : pieces) {
        const Interval a{std::max(p.fromMs, slot.fromMs), std::min(p.toMs, slot.toMs)};
        if (a.length() <= 0) {
            continue;
        }
        for (const Interval& r : running) {
            total +=
                std::max<std::int64_t>(0, std::min(a.toMs, r.toMs) - std::max(a.fromMs, r.fromMs));
        }
    }
    return total;
}

std::vector<Interval> heardPieces(const ChannelOccupancy& c) {
    std::vector<Interval> pieces;
    for (const HeardPeriod& h : c.heard) {
        pieces.push_back(h.within);
    }
    return pieces;
}

// A value of an rtl_power row: "0", or the fraction with four decimals.
std::string fraction(std::int64_t part, std::int64_t whole) {
    // A step that was not scanned in the minute leaves here too, so the division below never has a
    // zero divisor.
    if (part <= 0 || whole <= 0) {
        return "0";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4f",
                  std::min(1.0, static_cast<double>(part) / static_cast<double>(whole)));
    return text;
}

struct RtlRow {
    std::int64_t slotMs;
    std::size_t search;
    bool operator<(const RtlRow& o) const {
        return slotMs != o.slotMs ? slotMs < o.slotMs : search < o.search;
    }
};

std::string rtlRow(const Occupancy& o, const SearchRunning& s,
                   const std::vector<std::pair<std::size_t, const ChannelOccupancy*>>& heard,
                   std::int64_t slotMs) {
    const Interval slot{slotMs, slotMs + kRtlPowerRowMs};
    // With the slot as its own only piece, the overlap is the time the search ran in that minute.
    // Adding 500 below rounds it to whole seconds: 29,500 ms is written as 30.
    const std::int64_t ran = overlap({slot}, slot, s.running);
    const std::string wall = wallClockText(slotMs, o.wallClock.offsetAt(slotMs));
    char head[160];
    // The upper edge adds stepHz - stepHz / 2, not stepHz / 2, so that an odd step keeps its full
    // width: 8333 Hz puts 4166 below the first step and 4167 above the last.
    std::snprintf(head, sizeof head, "%s, %s, %lld, %lld, %.2f, %lld", wall.substr(0, 10).c_str(),
                  wall.substr(11).c_str(),
                  static_cast<long long>(s.band.fromHz - s.band.stepHz / 2),
                  static_cast<long long>(s.band.toHz + s.band.stepHz - s.band.stepHz / 2),
                  static_cast<double>(s.band.stepHz), static_cast<long long>((ran + 500) / 1000));
    std::vector<std::string> values(s.band.steps(), "0");
    for (const auto& [step, c] : heard) {
        values[step] = fraction(overlap(heardPieces(*c), slot, s.running),
                                overlap(c->scanned, slot, s.running));
    }
    std::string line = head;
    for (const std::string& v : values) {
        line += ", " + v;
    }
    return line + "\n";
}

std::vector<const ChannelOccupancy*> byFrequency(const Occupancy& o) {
    std::vector<const ChannelOccupancy*> channels;
    for (const ChannelOccupancy& c : o.channels) {
        channels.push_back(&c);
    }
    // The channels of an Occupancy stand busiest first and are const here, so pointers to them are
    // sorted instead.
    std::sort(channels.begin(), channels.end(),
              [](const ChannelOccupancy* a, const ChannelOccupancy* b) {
                  return a->channel < b->channel;
              });
    return channels;
}

std::string periodsText(const ChannelOccupancy& c) {
    return std::to_string(c.periods) + (c.periods == 1 ? " period, " : " periods, ") +
           secondsText(c.openMs) + " s open";
}

// A name as a channel list's line can carry it: without '#' or control bytes, and with a first
// word the list would read as a keyword capitalised.
std::string listName(std::string name) {
    // This has to come before keywordSafeName: "#skip" becomes "skip" here, which the keyword
    // check must still see.
    std::erase(name, '#');
    for (char& c : name) {
        // Without the cast, the bytes of a UTF-8 letter would be negative where char is signed and
        // would be blanked as control bytes.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return keywordSafeName(std::move(name));
}

std::optional<std::string> chirpMode(const std::string& word) {
    static const std::pair<const char*, const char*> kModes[] = {
        {"fm-narrow", "FM"},  {"fm-wide", "WFM"}, {"am-wide", "AM"},
        {"am-narrow", "NAM"}, {"usb", "USB"},     {"lsb", "LSB"}};
    for (const auto& [ours, chirp] : kModes) {
        if (word == ours) {
            return chirp;
        }
    }
    return std::nullopt;
}

// The largest of CHIRP's tuning steps (kHz) that the frequency is a whole number of; 5 kHz
// when none is.
std::string chirpStep(std::int64_t hz) {
    // The steps run from large to small, so the first that divides is the largest: 145,012,500 Hz
    // is no multiple of 100 down to 15 kHz and gives "12.50".
    static constexpr std::pair<std::int64_t, const char*> kSteps[] = {
        {100'000, "100.00"}, {50'000, "50.00"}, {30'000, "30.00"}, {25'000, "25.00"},
        {20'000, "20.00"},   {15'000, "15.00"}, {12'500, "12.50"}, {10'000, "10.00"},
        {6'250, "6.25"},     {5'000, "5.00"},   {2'500, "2.50"}};
    for (const auto& [step, text] : kSteps) {
        if (hz % step == 0) {
            return text;
        }
    }
    return "5.00";
}

std::string csvField(const std::string& text) {
    // A space at either end asks for quotes as well, since a reader may trim a bare field.
    if (text.find_first_of(",\"\r\n") == std::string::npos && text.find(' ') != 0 &&
        (text.empty() || text.back() != ' ')) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        // A quote inside is doubled, and a line break becomes a space so that a channel stays on
        // one line.
        quoted += c == '"' ? "\"\"" : std::string(1, c == '\r' || c == '\n' ? ' ' : c);
    }
    return quoted + "\"";
}

std::string megahertzSix(std::int64_t hz) {
    char text[32];
    // The padding to six digits carries the value: 145,012,500 Hz is "145.012500", and without the
    // zeros it would read "145.12500".
    std::snprintf(text, sizeof text, "%lld.%06lld", static_cast<long long>(hz / 1'000'000),
                  static_cast<long long>(hz % 1'000'000));
    return text;
}

std::string describe(const ChannelOccupancy& c) {
    return mhzText(c.channel.hz) + " MHz " + c.channel.mode;
}

}  // namespace

void writeRtlPower(const Occupancy& o, const std::function<void(const std::string&)>& row) {
    std::vector<RtlRow> rows;
    std::vector<std::vector<std::pair<std::size_t, const ChannelOccupancy*>>> heard(
        o.searches.size());
    for (std::size_t s = 0; s < o.searches.size(); ++s) {
        const SearchRunning& search = o.searches[s];
        for (const ChannelOccupancy& c : o.channels) {
            if (search.band.holds(c.channel)) {
                heard[s].emplace_back(static_cast<std::size_t>((c.channel.hz - search.band.fromHz) /
                                                               search.band.stepHz),
                                      &c);
            }
        }
        std::optional<std::int64_t> last;
        for (const Interval& running : search.running) {
            const std::int64_t offset = o.wallClock.offsetAt(running.fromMs) * std::int64_t{1000};
            // The slot is moved to local time, cut down to its minute and moved back. Adding the
            // row length before the second remainder keeps the cut downward for negative times:
            // -5,000 ms goes to -60,000, not to 0.
            std::int64_t slot = running.fromMs + offset;
            slot = slot - (slot % kRtlPowerRowMs + kRtlPowerRowMs) % kRtlPowerRowMs - offset;
            for (; slot < running.toMs; slot += kRtlPowerRowMs) {
                // Two running intervals can touch the same minute, which still gets one row: 0 to
                // 70 s and 90 to 130 s give the minutes 0, 1 and 2. This needs the intervals in
                // time order, as merged() leaves them.
                if (!last || slot > *last) {
                    rows.push_back({slot, s});
                    last = slot;
                }
            }
        }
    }
    std::sort(rows.begin(), rows.end());
    for (const RtlRow& r : rows) {
        row(rtlRow(o, o.searches[r.search], heard[r.search], r.slotMs));
    }
}

HeardList heardChannelList(const Occupancy& o, const std::vector<std::string>& modeWords) {
    HeardList list;
    list.text =
        "# The channels heard, as frg9600 report found them, in the order of frequency.\n"
        "# MHz, mode, [skip,] name; after '#' how busy it was.\n";
    for (const ChannelOccupancy* c : byFrequency(o)) {
        if (std::find(modeWords.begin(), modeWords.end(), c->channel.mode) == modeWords.end()) {
            list.notes.push_back(describe(*c) + ": not a mode of the receiver; left out");
            continue;
        }
        const std::string name = listName(c->name);
        if (name != c->name) {
            list.notes.push_back(describe(*c) + ": the name is written '" + name + "'");
        }
        // An empty name adds no space of its own, and the busy figures follow '#', where the
        // list's reader stops.
        list.text += mhzText(c->channel.hz) + " " + c->channel.mode +
                     (c->lockedOut ? " skip" : "") + (name.empty() ? "" : " " + name) + "  # " +
                     periodsText(*c) + "\n";
    }
    return list;
}

HeardList heardChirpCsv(const Occupancy& o) {
    HeardList list;
    list.text =
        "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,DtcsCode,DtcsPolarity,"
        "RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE\n";
    int location = 0;
    for (const ChannelOccupancy* c : byFrequency(o)) {
        const std::optional<std::string> mode = chirpMode(c->channel.mode);
        if (!mode) {
            list.notes.push_back(describe(*c) + ": CHIRP has no such mode; left out");
            continue;
        }
        // The location is counted up only for a channel that is written, so those left out make no
        // gaps. The empty fields must stay, for they keep the row at the 21 columns of the
        // heading.
        list.text += std::to_string(++location) + "," + csvField(c->name) + "," +
                     megahertzSix(c->channel.hz) + ",,0.000000,,88.5,88.5,023,NN,023,Tone->Tone," +
                     *mode + "," + chirpStep(c->channel.hz) + "," + (c->lockedOut ? "S" : "") +
                     ",," + csvField(periodsText(*c)) + ",,,,\n";
    }
    return list;
}

}  // namespace frg
