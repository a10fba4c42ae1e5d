// The channels that `scan` visits: read from a channel list, or stepped across a band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_text.h"
#include "tuning/frequency.h"

namespace frg {

// One channel, its frequency checked against the range's tuning limits (tuning_limits.h).
struct Channel {
    std::int64_t hz = 0;
    std::string mode;        // one of the mode words the list was read with
    bool lockedOut = false;  // kept, but not visited
    std::string name;        // may be empty
    int line = 0;            // where it came from (1 for the first line); 0 for a search step
    bool priority = false;   // the list's priority channel (at most one)
};

// The bounds of a channel list: a list over one is a bad list.
inline constexpr std::size_t kLongestListLine = 4096;  // bytes, without the line end
inline constexpr std::size_t kLargestList = 1024 * 1024;
inline constexpr std::size_t kMostListLines = 100'000;
// The most messages a list's report holds; the rest are counted.
inline constexpr std::size_t kMostListMessages = 20;

struct ListMessage {
    bool error = false;  // else a warning: the list is still read
    std::string text;    // "line N: ...", with the list's words escaped and cut
};

struct ChannelList {
    std::vector<Channel> channels;  // empty when there is any error
    // The first kMostListMessages errors and warnings, in the order of the lines.
    std::vector<ListMessage> messages;
    std::size_t moreErrors = 0;  // beyond those
    std::size_t moreWarnings = 0;
    // Where reading stopped at a bound of the whole list ("larger than 1 MiB"); an error.
    std::string boundError;
    bool hasErrors = false;

    // What to tell, one line each, in order: the messages, then "and N more errors" (or
    // warnings) for those beyond, then the bound error.
    std::vector<std::string> report() const;
    // The texts of the errors and of the warnings among the messages.
    std::vector<std::string> errors() const;
    std::vector<std::string> warnings() const;
};

// Reads a channel list piece by piece, as it comes from its file, in time linear in its size
// and in memory bounded by the bounds above; every line is checked, and every bad one
// reported. A line over kLongestListLine is an error of that line (nothing of it is kept);
// more than kLargestList bytes or kMostListLines lines stop the reading with an error (full()).
//
// Plain text, one channel a line: FREQUENCY MODE [skip|priority] [NAME...]. The frequency in
// MHz, the mode one of `modeWords` (as `send` spells them), the word "skip" for a channel kept
// but locked out or "priority" for the one channel the scan looks at between the others, and
// the rest of the line as its name. The two words are read in lower case only: "Skip" or
// "Priority" begins a name. A '#' starts a comment to the end of the
// line; blank lines and comments hold no channel. Every line must be right: a written list is
// the user's own.
//
// CSV as CHIRP exports it, known by a first row that names a Frequency and a Mode column
// (columns found by name, in any order and case; Location, Name and Skip are read too,
// everything else is ignored), separated by commas or, where the first row is separated so, by
// semicolons as spreadsheets write it (a frequency may then have a decimal comma). A row is a
// record: a quoted field may hold line breaks ("a, b", "say ""hi""", "two\nlines"). Its
// modes: FM and NFM are "fm-narrow", WFM "fm-wide", AM "am-wide", NAM "am-narrow", USB "usb",
// LSB "lsb". Skip "S" is a lockout. An export from a handheld holds channels this receiver
// cannot take: a row in another mode, or outside the range, is left out with a warning; a
// frequency finer than the range's 100 Hz steps (an 8.33 kHz air channel, 132.008333) is
// rounded to the nearest step with a warning. Each names the line, the row's Location and its
// name. Empty rows are skipped.
//
// A list without a single channel is an error too, unless it is read with EmptyList::Allowed
// (a file the scan adds lines to). Line ends may be CRLF; a UTF-8 byte order
// mark in front is ignored. Words of the list in messages are escaped and cut for `charset`
// (escapedForMessage).
enum class EmptyList { Error, Allowed };
class ChannelListReader {
  public:
    ChannelListReader(FrequencyRange range, std::vector<std::string> modeWords,
                      Charset charset = Charset::Ascii, EmptyList empty = EmptyList::Error);
    ~ChannelListReader();
    ChannelListReader(const ChannelListReader&) = delete;
    ChannelListReader& operator=(const ChannelListReader&) = delete;

    // Takes the next piece of the list; nothing once full().
    void read(std::string_view piece);
    // Whether the list has passed the bound of its size or its lines: what follows is not read.
    bool full() const;
    // The list, after its last piece.
    ChannelList finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole list at once, as ChannelListReader reads it.
ChannelList readChannelList(std::string_view text, FrequencyRange range,
                            const std::vector<std::string>& modeWords,
                            Charset charset = Charset::Ascii);

// A name as a plain list line carries it after the mode, so that it reads back as the name and
// not as a keyword: a first word "skip" or "priority" is written "Skip" or "Priority".
std::string keywordSafeName(std::string name);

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
