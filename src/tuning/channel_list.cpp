// The channels of a scan: a channel list read line by line within its bounds (plain text, CSV and
// CHIRP exports), its warnings and errors, and a search stepped across a band.
#include "tuning/channel_list.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "tuning/tuning_limits.h"

namespace frg {
namespace {

// A line feed is not a blank here. Plain lines have lost theirs before they get this far, but a
// quoted CSV field may hold one, and trimming leaves it in place.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The result is a view into the caller's text, not a copy, so it lives no longer than that text.
// keywordSafeName relies on this to find the word's place in the name.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Changes only the ASCII letters A to Z. Bytes of multi-byte characters pass through as they are,
// whatever the locale.
std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

std::string lineName(int line) {
    return "line " + std::to_string(line) + ": ";
}

// The first word of `rest`, which loses it and the blanks before it.
std::string_view takeWord(std::string_view& rest) {
    // Trims both ends, so a `rest` of blanks alone gives an empty word, which the callers read as
    // a missing one. The blanks after the word stay in `rest` until the next trim.
    rest = trimmed(rest);
    std::size_t end = 0;
    while (end < rest.size() && !isBlank(rest[end])) {
        ++end;
    }
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    return word;
}

std::string modeWordList(const std::vector<std::string>& modeWords) {
    std::string list;
    for (const std::string& word : modeWords) {
        list += (list.empty() ? "" : ", ") + word;
    }
    return list;
}

// One CSV row's fields: separated by `separator`, each maybe quoted, a doubled quote inside
// quotes standing for one. Nothing for a quote left open.
std::optional<std::vector<std::string>> csvFields(std::string_view row, char separator) {
    // Starts with one empty field, and each separator outside quotes opens the next: "a,,b" gives
    // three fields, an empty row gives one.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (i + 1 < row.size() && row[i + 1] == '"') {
                fields.back() += '"';
                // Steps over the second quote of the pair, which would otherwise be taken for the
                // closing one. The field "say ""hi""" comes out as say "hi".
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            // A quote may open anywhere in a field, not just at its start, and is itself dropped:
            // ab"c,d"e is the one field abc,de.
            quoted = true;
        } else if (c == separator) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    return fields;
}

// CHIRP's mode names and the words they stand for; anything else is not one of the receiver's.
std::optional<std::string> modeWordOfChirp(std::string_view mode) {
    struct Row {
        std::string_view chirp, word;
    };
    static constexpr Row kModes[] = {{"FM", "fm-narrow"}, {"NFM", "fm-narrow"}, {"WFM", "fm-wide"},
                                     {"AM", "am-wide"},   {"NAM", "am-narrow"}, {"USB", "usb"},
                                     {"LSB", "lsb"}};
    // Compared exactly, so "fm" in lower case is not found; readCsvRow then leaves the row out
    // with a warning.
    for (const Row& row : kModes) {
        if (row.chirp == mode) {
            return std::string(row.word);
        }
    }
    return std::nullopt;
}

// The positions count from 0. A header without a frequency or mode column makes no CsvColumns at
// all, while the three optional ones may each be absent.
struct CsvColumns {
    char separator;
    std::size_t frequency, mode;
    std::optional<std::size_t> location, name, skip;
};

// The columns a header row separated by `separator` names; nothing when it names no
// Frequency or no Mode.
std::optional<CsvColumns> csvColumns(std::string_view header, char separator) {
    const std::optional<std::vector<std::string>> fields = csvFields(header, separator);
    if (!fields) {
        return std::nullopt;
    }
    std::optional<std::size_t> frequency, mode, location, name, skip;
    for (std::size_t i = 0; i < fields->size(); ++i) {
        const std::string title = lowered(trimmed((*fields)[i]));
        for (auto [wanted, column] : {std::pair{"frequency", &frequency}, std::pair{"mode", &mode},
                                      std::pair{"location", &location}, std::pair{"name", &name},
                                      std::pair{"skip", &skip}}) {
            // Tests whether the optional is empty, not its value, so a title found in column 0
            // counts as found. When a title appears twice, the first column wins.
            if (title == wanted && !*column) {
                *column = i;
            }
        }
    }
    if (!frequency || !mode) {
        return std::nullopt;
    }
    return CsvColumns{separator, *frequency, *mode, location, name, skip};
}

// A CSV frequency as megahertzValue reads it: a decimal comma in a list separated by
// semicolons, and digits below the Hz, which no step of the receiver comes near, dropped.
std::string csvMegahertz(std::string_view field, char separator) {
    std::string text(field);
    // Only a list split at semicolons can have a comma inside an unquoted number, and a text that
    // already has a point is left alone: "145,500" becomes "145.500".
    if (separator == ';' && text.find('.') == std::string::npos) {
        if (const std::size_t comma = text.find(','); comma != std::string::npos) {
            text[comma] = '.';
        }
    }
    if (const std::size_t point = text.find('.');
        point != std::string::npos && text.size() > point + 7) {
        // Keeps the point and six decimals, cutting without rounding: "132.0083333" has its point
        // at 3, so it is cut to 10 characters, "132.008333".
        text.resize(point + 7);
    }
    return text;
}

}  // namespace

// What the reader keeps between pieces. read() gathers bytes into `line`; takeLine() settles the
// format on the first line and hands each later one to readPlainLine() or, through readCsvLine(),
// to readCsvRow(). These add to `list`, which finish() gives away.
struct ChannelListReader::State {
    FrequencyRange range;
    std::vector<std::string> modeWords;
    Charset charset;
    EmptyList empty = EmptyList::Error;
    ChannelList list;
    int priorityLine = 0;  // the line of the priority channel, 0 for none yet

    std::string line;  // the line being read, at most kLongestListLine + 1 bytes of it
    bool lineTooLong = false;
    int lineNumber = 0;  // of the last whole line
    // Bytes taken so far, never above kLargestList; read() depends on that when it subtracts.
    std::size_t bytes = 0;
    bool full = false;
    bool first = true;  // the first line is still to come
    // Set by a header row and kept to the end of the list; while it is empty, lines are read as
    // plain text.
    std::optional<CsvColumns> csv;
    // A CSV record whose quoted field holds line breaks: its lines so far, its first line, and
    // whether a quote is open at its end.
    std::string record;
    int recordLine = 0;
    bool recordOpen = false;
    bool recordDropped = false;  // over the bound and told; its lines are passed over

    std::string shown(std::string_view word) const { return escapedForMessage(word, charset); }

    // Notes the error before looking at the message bound. After 20 warnings an error is merely
    // counted in moreErrors, yet it still sets hasErrors and so empties the list in finish().
    void say(bool error, std::string text) {
        list.hasErrors = list.hasErrors || error;
        if (list.messages.size() < kMostListMessages) {
            list.messages.push_back({error, std::move(text)});
        } else {
            ++(error ? list.moreErrors : list.moreWarnings);
        }
    }

    // Ends the reading for good. The reason goes to boundError and not to the messages, so it is
    // told even when those are full.
    void stop(std::string why) {
        full = true;
        list.hasErrors = true;
        list.boundError = std::move(why);
    }

    void takeLine(std::string_view text);
    void readPlainLine(std::string_view text, int number);
    void readCsvLine(std::string_view text, int number);
    void readCsvRow(std::string_view row, int number);
};

void ChannelListReader::State::takeLine(std::string_view text) {
    ++lineNumber;
    if (lineNumber > static_cast<int>(kMostListLines)) {
        stop("more than " + std::to_string(kMostListLines) + " lines");
        return;
    }
    // Removed before the length is checked, so a line of exactly 4096 bytes that ends in CRLF is
    // still within the bound. This is why `line` has room for one byte more.
    if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
    }
    // Left in place, the mark would become part of the first word, and a first column title would
    // not be recognised.
    if (first && text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    if (lineTooLong || text.size() > kLongestListLine) {
        first = false;
        // The overlong line may hold quotes that were not kept, so the record it belongs to cannot
        // be followed further. It is given up, told by its first line, and the next line begins a
        // new record.
        if (recordOpen && !recordDropped) {
            say(true, lineName(recordLine) + "a quote is not closed");
        }
        record.clear();
        recordOpen = false;
        recordDropped = false;
        say(true,
            lineName(lineNumber) + "longer than " + std::to_string(kLongestListLine) + " bytes");
        return;
    }
    // Only the first line is tried as a header. Split at commas, "Frequency;Mode" is one field
    // that matches no title, so the semicolon gets its turn. A header holds no channel; a line
    // that is none falls through and is read as plain text.
    if (first) {
        first = false;
        csv = csvColumns(text, ',');
        if (!csv) {
            csv = csvColumns(text, ';');
        }
        if (csv) {
            return;
        }
    }
    if (csv) {
        readCsvLine(text, lineNumber);
    } else {
        readPlainLine(text, lineNumber);
    }
}

void ChannelListReader::State::readPlainLine(std::string_view text, int number) {
    // Without a '#', find gives npos and substr keeps the whole line. The cut applies to names as
    // well: "Club #2" becomes "Club".
    std::string_view rest = text.substr(0, text.find('#'));
    const std::string_view frequency = takeWord(rest);
    if (frequency.empty()) {
        return;
    }
    const std::string_view mode = takeWord(rest);
    if (mode.empty()) {
        say(true, lineName(number) + "needs a mode after the frequency (" +
                      modeWordList(modeWords) + ")");
        return;
    }
    const CheckedFrequency checked = checkFrequency(range, frequency);
    if (!checked.hz) {
        say(true, lineName(number) + shown(frequency) + ": " + checked.error);
        return;
    }
    // The spelling must match exactly, case included.
    if (std::find(modeWords.begin(), modeWords.end(), mode) == modeWords.end()) {
        say(true,
            lineName(number) + shown(mode) + ": unknown mode (" + modeWordList(modeWords) + ")");
        return;
    }
    Channel channel{*checked.hz, std::string(mode), false, "", number};
    // The keyword is looked for on a copy, so that a name such as "Tower North" keeps its first
    // word. One keyword at most is taken: after "skip", the word "priority" begins the name.
    std::string_view afterWord = rest;
    const std::string_view word = takeWord(afterWord);
    if (word == "skip") {
        channel.lockedOut = true;
        rest = afterWord;
    } else if (word == "priority") {
        // Line numbers start at 1, so 0 can stand for no priority channel yet.
        if (priorityLine != 0) {
            say(true, lineName(number) + "a second priority channel (line " +
                          std::to_string(priorityLine) + " is the first)");
            return;
        }
        priorityLine = number;
        channel.priority = true;
        rest = afterWord;
    }
    channel.name = trimmed(rest);
    list.channels.push_back(std::move(channel));
}

// Gathers the lines of one record: a line break inside quotes belongs to the field.
void ChannelListReader::State::readCsvLine(std::string_view text, int number) {
    // recordOpen still tells how the line before ended: closed means that this line begins a new
    // record.
    if (!recordOpen) {
        record.clear();
        recordLine = number;
        recordDropped = false;
    } else if (!recordDropped) {
        // Puts back the line feed that splitting into lines took away. A CRLF inside a field thus
        // becomes a single line feed.
        record += '\n';
    }
    if (!recordDropped) {
        record.append(text);
    }
    // Each quote flips the state, and a doubled one flips it twice, which agrees with csvFields:
    // "say ""hi""" has six quotes and ends closed. Lines of a dropped record are followed too, or
    // its end would not be found.
    for (const char c : text) {
        recordOpen = recordOpen != (c == '"');
    }
    if (recordOpen) {
        // A record over the bound is told once and its lines are passed over until its
        // quote closes, however far that is.
        if (!recordDropped && record.size() > kLongestListLine) {
            say(true, lineName(recordLine) + "a quote is not closed within " +
                          std::to_string(kLongestListLine) + " bytes");
            record.clear();
            recordDropped = true;
        }
        return;
    }
    if (!recordDropped) {
        readCsvRow(record, recordLine);
    }
    record.clear();
    recordDropped = false;
}

// `number` is the record's first line, and `csv` must be set. Something that is no number is an
// error, which costs the whole list; a mode or frequency the receiver cannot take is a warning,
// which costs only this row.
void ChannelListReader::State::readCsvRow(std::string_view row, int number) {
    if (trimmed(row).empty()) {
        return;
    }
    const std::optional<std::vector<std::string>> fields = csvFields(row, csv->separator);
    if (!fields) {
        say(true, lineName(number) + "a quote is not closed");
        return;
    }
    // Spreadsheets write empty rows as separators alone, such as ",,,"; these are passed over
    // without a message.
    if (std::all_of(fields->begin(), fields->end(),
                    [](const std::string& f) { return trimmed(f).empty(); })) {
        return;
    }
    // A column the header lacks and a row too short to reach it both give an empty field.
    const auto field = [&](std::optional<std::size_t> column) -> std::string_view {
        return column && *column < fields->size() ? trimmed((*fields)[*column])
                                                  : std::string_view{};
    };
    // "line 12 (Location 10, Tower): ": the row as the user finds it in the program it came
    // from.
    const std::string_view location = field(csv->location);
    const std::string_view name = field(csv->name);
    std::string where = "line " + std::to_string(number);
    if (!location.empty() || !name.empty()) {
        where += " (";
        where += location.empty() ? "" : "Location " + shown(location);
        where += !location.empty() && !name.empty() ? ", " : "";
        where += shown(name);
        where += ")";
    }
    where += ": ";

    const std::string_view frequency = field(csv->frequency);
    const std::string_view mode = field(csv->mode);
    if (frequency.empty()) {
        say(true, where + "no frequency");
        return;
    }
    const MegahertzValue value = megahertzValue(csvMegahertz(frequency, csv->separator));
    if (value.kind == MegahertzValue::Kind::NotANumber) {
        say(true, where + shown(frequency) + ": not a frequency in MHz");
        return;
    }
    const std::optional<std::string> word = modeWordOfChirp(mode);
    if (!word) {
        say(false, where + "mode " + (mode.empty() ? std::string("(none)") : shown(mode)) +
                       " is not one of the receiver's; left out");
        return;
    }
    const TuningLimits& limits = tuningLimits(range);
    // A number too large to hold has no usable hz, so it is placed one step above the highest
    // frequency, for the limits check to turn away.
    const std::int64_t hz = value.kind == MegahertzValue::Kind::TooLarge
                                ? limits.highestHz + limits.stepHz
                                : nearestStep(range, value.hz);
    // The check comes after the rounding, so a frequency that is past a limit by less than half a
    // step can still be taken.
    if (const std::string error = limitsError(range, hz); !error.empty()) {
        say(false, where + shown(frequency) + " MHz is " + error + "; left out");
        return;
    }
    // 132.008333 MHz is 132008333 Hz and goes to 132008300, which is told; 145.5 MHz lies on a
    // step and passes silently.
    if (hz != value.hz) {
        say(false, where + shown(frequency) + " MHz rounded to " + megahertzText(hz) +
                       " MHz, the nearest 100 Hz");
    }
    // Only a capital "S" locks out; any other Skip value leaves the channel to be visited. A CSV
    // row never makes a priority channel.
    list.channels.push_back(Channel{hz, *word, field(csv->skip) == "S", std::string(name), number});
}

ChannelListReader::ChannelListReader(FrequencyRange range, std::vector<std::string> modeWords,
                                     Charset charset, EmptyList empty)
    : state_(std::make_unique<State>()) {
    state_->range = range;
    state_->modeWords = std::move(modeWords);
    state_->charset = charset;
    state_->empty = empty;
}

// Defined here because the unique_ptr can destroy a State only where that type is complete.
ChannelListReader::~ChannelListReader() = default;

// A piece may end anywhere, even inside a line: the unfinished part waits in `line` for the next
// call or for finish().
void ChannelListReader::read(std::string_view piece) {
    State& s = *state_;
    if (s.full) {
        return;
    }
    // `bytes` is at most kLargestList, so the subtraction cannot wrap. A list of exactly that size
    // is not over.
    const bool over = piece.size() > kLargestList - s.bytes;
    if (over) {
        // The part within the bound is still read, so the bad lines in it are reported along with
        // the bound error.
        piece = piece.substr(0, kLargestList - s.bytes);
    }
    s.bytes += piece.size();
    while (!piece.empty() && !s.full) {
        const std::size_t end = piece.find('\n');
        const std::string_view part = piece.substr(0, end);
        // Only so much of a line is kept as tells that it is too long.
        const std::size_t room =
            kLongestListLine + 1 - std::min(s.line.size(), kLongestListLine + 1);
        s.line.append(part.substr(0, room));
        // Kept set until the line ends, since its later pieces may be short. With 4090 bytes held
        // there is room for 7: a part of 10 adds 7 and marks the line.
        s.lineTooLong = s.lineTooLong || part.size() > room;
        if (end == std::string_view::npos) {
            break;
        }
        s.takeLine(s.line);
        s.line.clear();
        s.lineTooLong = false;
        piece.remove_prefix(end + 1);
    }
    if (over && !s.full) {
        s.stop("larger than " + std::to_string(kLargestList / 1024 / 1024) + " MiB");
    }
}

bool ChannelListReader::full() const {
    return state_->full;
}

ChannelList ChannelListReader::finish() {
    State& s = *state_;
    // A last line without a line end has not been taken yet. When reading stopped at a bound, what
    // is left in `line` is not a whole line and is passed over.
    if (!s.full && (!s.line.empty() || s.lineTooLong)) {
        s.takeLine(s.line);
    }
    // Must follow the last line, which may close the quote. A dropped record has been told
    // already.
    if (!s.full && s.recordOpen && !s.recordDropped) {
        s.say(true, lineName(s.recordLine) + "a quote is not closed");
    }
    // Moves the list out of the state, so finish() is to be called once.
    ChannelList list = std::move(s.list);
    if (!list.hasErrors && list.channels.empty() && s.empty == EmptyList::Error) {
        list.hasErrors = true;
        // Added directly and not through say(), so that it is shown even after 20 warnings, when
        // say() would only count it.
        list.messages.push_back({true, "no channel in the list"});
    }
    if (list.hasErrors) {
        list.channels.clear();
    }
    return list;
}

std::string keywordSafeName(std::string name) {
    std::string_view rest = name;
    const std::string_view first = takeWord(rest);
    if (first == "skip" || first == "priority") {
        // `first` points into `name`, so the difference is the word's index, blanks in front
        // included. Only that letter changes: "skip tower" becomes "Skip tower".
        const auto at = static_cast<std::size_t>(first.data() - name.data());
        name[at] = static_cast<char>(name[at] - 'a' + 'A');
    }
    return name;
}

ChannelList readChannelList(std::string_view text, FrequencyRange range,
                            const std::vector<std::string>& modeWords, Charset charset) {
    ChannelListReader reader(range, modeWords, charset);
    reader.read(text);
    return reader.finish();
}

std::vector<std::string> ChannelList::report() const {
    std::vector<std::string> lines;
    for (const ListMessage& m : messages) {
        lines.push_back(m.text);
    }
    // With 2 errors and 1 warning beyond the bound this gives "and 2 more errors and 1 more
    // warning".
    if (moreErrors + moreWarnings > 0) {
        const auto count = [](std::size_t n, const char* what) {
            return std::to_string(n) + " more " + what + (n == 1 ? "" : "s");
        };
        std::string more = "and ";
        if (moreErrors > 0) {
            more += count(moreErrors, "error");
        }
        if (moreErrors > 0 && moreWarnings > 0) {
            more += " and ";
        }
        if (moreWarnings > 0) {
            more += count(moreWarnings, "warning");
        }
        lines.push_back(more);
    }
    if (!boundError.empty()) {
        lines.push_back(boundError);
    }
    return lines;
}

namespace {

// The texts of the errors, or of the warnings, among `messages`.
std::vector<std::string> textsOf(const std::vector<ListMessage>& messages, bool errors) {
    std::vector<std::string> texts;
    for (const ListMessage& m : messages) {
        if (m.error == errors) {
            texts.push_back(m.text);
        }
    }
    return texts;
}

}  // namespace

// Errors that were only counted in moreErrors have no text here, so hasErrors, not an empty
// result, tells whether the list is good.
std::vector<std::string> ChannelList::errors() const {
    std::vector<std::string> texts = textsOf(messages, true);
    if (!boundError.empty()) {
        texts.push_back(boundError);
    }
    return texts;
}

std::vector<std::string> ChannelList::warnings() const {
    return textsOf(messages, false);
}

// The division drops a remainder: 145.0 to 145.11 MHz in steps of 0.0125 is 110000 / 12500 = 8, so
// 9 channels, the last at 145.1. Needs a step above 0, which a default Search does not have.
std::size_t Search::size() const {
    return static_cast<std::size_t>((toHz - fromHz) / stepHz) + 1;
}

// The index is not checked and must be below size().
Channel Search::operator[](std::size_t index) const {
    return Channel{fromHz + static_cast<std::int64_t>(index) * stepHz, mode, false, "", 0};
}

// Stops at the first error and leaves `search` at its defaults, with a step of 0, so the caller
// must look at `error` before using it.
CheckedSearch checkSearch(FrequencyRange range, std::string_view from, std::string_view to,
                          std::string_view step, std::string mode) {
    CheckedSearch checked;
    const CheckedFrequency low = checkFrequency(range, from);
    if (!low.hz) {
        checked.error = "--search " + escapedForMessage(from) + ": " + low.error;
        return checked;
    }
    const CheckedFrequency high = checkFrequency(range, to);
    if (!high.hz) {
        checked.error = "--search " + escapedForMessage(to) + ": " + high.error;
        return checked;
    }
    // Equal ends are allowed and make a search of one channel.
    if (*high.hz < *low.hz) {
        checked.error = "--search " + escapedForMessage(from) + " " + escapedForMessage(to) +
                        ": the band ends below where it starts";
        return checked;
    }
    const MegahertzValue stepValue = megahertzValue(step);
    const std::int64_t rangeStep = tuningLimits(range).stepHz;
    // Zero needs its own test because it divides evenly by any step. With steps of 100 Hz, 0.0125
    // MHz is 12500 Hz and passes, while 0.00015 MHz is 150 Hz and is refused.
    if (stepValue.kind != MegahertzValue::Kind::Hertz || stepValue.hz == 0 ||
        stepValue.hz % rangeStep != 0) {
        checked.error = "--search step " + escapedForMessage(step) + ": not a step in MHz of " +
                        megahertzText(rangeStep) + " MHz or a whole number of them";
        return checked;
    }
    checked.search = Search{*low.hz, *high.hz, stepValue.hz, std::move(mode)};
    return checked;
}

}  // namespace frg
