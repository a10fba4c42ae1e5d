// The channels that `scan` visits: read from a channel list, or stepped across a band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tuning/frequency.h"

namespace frg {

// One channel, its frequency checked against the range's tuning limits (tuning_limits.h).
struct Channel {
    std::int64_t hz = 0;
    std::string mode;        // one of the mode words the list was read with
    bool lockedOut = false;  // kept, but not visited
    std::string name;        // may be empty
    int line = 0;            // where it came from (1 for the first line); 0 for a search step
};

struct ChannelList {
    std::vector<Channel> channels;  // empty when there is any error
    // "line N: ..." each, in the order of the lines.
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Reads a whole channel list; every line is checked, and every bad one reported.
//
// Plain text, one channel a line: FREQUENCY MODE [skip] [NAME...]. The frequency in MHz, the
// mode one of `modeWords` (as `send` spells them), the word "skip" for a channel kept but
// locked out, and the rest of the line as its name. A '#' starts a comment to the end of the
// line; blank lines and comments hold no channel.
//
// CSV as CHIRP exports it, known by a first row that names a Frequency and a Mode column
// (columns found by name, in any order and case; Name and Skip are read too, everything else
// is ignored). Its modes: FM and NFM are "fm-narrow", WFM "fm-wide", AM "am-wide", NAM
// "am-narrow", USB "usb", LSB "lsb"; a row in another mode is left out with a warning. Skip "S"
// is a lockout. Fields may be quoted ("a, b", "say ""hi"""). Empty rows are skipped.
//
// A list without a single channel is an error too. Line ends may be CRLF; a UTF-8 byte order
// mark in front is ignored.
ChannelList readChannelList(std::string_view text, FrequencyRange range,
                            const std::vector<std::string>& modeWords);

// A band stepped across, FROM to TO in steps of STEP, all in one mode: the channels FROM,
// FROM + STEP, ... up to TO (TO itself when the steps reach it).
struct Search {
    std::int64_t fromHz = 0;
    std::int64_t toHz = 0;
    std::int64_t stepHz = 0;
    std::string mode;
    std::size_t size() const;
    Channel operator[](std::size_t index) const;
};

struct CheckedSearch {
    Search search;
    std::string error;  // "" when the search is good
};

// FROM and TO are frequencies the range takes, FROM not above TO; STEP is in MHz, above 0 and
// a whole number of the range's steps ("0.0125").
CheckedSearch checkSearch(FrequencyRange range, std::string_view from, std::string_view to,
                          std::string_view step, std::string mode);

}  // namespace frg
