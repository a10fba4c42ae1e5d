#include "tuning/channel_list.h"

#include <algorithm>
#include <optional>

#include "tuning/tuning_limits.h"

namespace frg {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

// The lines of the text, without their line ends.
std::vector<std::string_view> linesOf(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string lineName(int line) {
    return "line " + std::to_string(line) + ": ";
}

// The first word of `rest`, which loses it and the blanks before it.
std::string_view takeWord(std::string_view& rest) {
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

void readPlainLine(std::string_view text, int line, FrequencyRange range,
                   const std::vector<std::string>& modeWords, ChannelList& list) {
    std::string_view rest = text.substr(0, text.find('#'));
    const std::string_view frequency = takeWord(rest);
    if (frequency.empty()) {
        return;
    }
    const std::string_view mode = takeWord(rest);
    if (mode.empty()) {
        list.errors.push_back(lineName(line) + "needs a mode after the frequency (" +
                              modeWordList(modeWords) + ")");
        return;
    }
    const CheckedFrequency checked = checkFrequency(range, frequency);
    if (!checked.hz) {
        list.errors.push_back(lineName(line) + std::string(frequency) + ": " + checked.error);
        return;
    }
    if (std::find(modeWords.begin(), modeWords.end(), mode) == modeWords.end()) {
        list.errors.push_back(lineName(line) + std::string(mode) + ": unknown mode (" +
                              modeWordList(modeWords) + ")");
        return;
    }
    Channel channel{*checked.hz, std::string(mode), false, "", line};
    std::string_view afterSkip = rest;
    if (takeWord(afterSkip) == "skip") {
        channel.lockedOut = true;
        rest = afterSkip;
    }
    channel.name = trimmed(rest);
    list.channels.push_back(std::move(channel));
}

// One CSV row's fields: separated by commas, each maybe quoted, a doubled quote inside quotes
// standing for one. Nothing for a quote left open.
std::optional<std::vector<std::string>> csvFields(std::string_view row) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (i + 1 < row.size() && row[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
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
    for (const Row& row : kModes) {
        if (row.chirp == mode) {
            return std::string(row.word);
        }
    }
    return std::nullopt;
}

struct CsvColumns {
    std::size_t frequency, mode;
    std::optional<std::size_t> name, skip;
};

// The columns a header row names; nothing when it names no Frequency or no Mode.
std::optional<CsvColumns> csvColumns(std::string_view header) {
    const std::optional<std::vector<std::string>> fields = csvFields(header);
    if (!fields) {
        return std::nullopt;
    }
    std::optional<std::size_t> frequency, mode, name, skip;
    for (std::size_t i = 0; i < fields->size(); ++i) {
        const std::string title = lowered(trimmed((*fields)[i]));
        for (auto [wanted, column] : {std::pair{"frequency", &frequency}, std::pair{"mode", &mode},
                                      std::pair{"name", &name}, std::pair{"skip", &skip}}) {
            if (title == wanted && !*column) {
                *column = i;
            }
        }
    }
    if (!frequency || !mode) {
        return std::nullopt;
    }
    return CsvColumns{*frequency, *mode, name, skip};
}

void readCsvRow(std::string_view row, int line, FrequencyRange range, const CsvColumns& columns,
                ChannelList& list) {
    if (trimmed(row).empty()) {
        return;
    }
    const std::optional<std::vector<std::string>> fields = csvFields(row);
    if (!fields) {
        list.errors.push_back(lineName(line) + "a quote is not closed");
        return;
    }
    if (std::all_of(fields->begin(), fields->end(),
                    [](const std::string& f) { return trimmed(f).empty(); })) {
        return;
    }
    const auto field = [&](std::optional<std::size_t> column) -> std::string_view {
        return column && *column < fields->size() ? trimmed((*fields)[*column])
                                                  : std::string_view{};
    };
    const std::string_view frequency = field(columns.frequency);
    const std::string_view mode = field(columns.mode);
    if (frequency.empty()) {
        list.errors.push_back(lineName(line) + "no frequency");
        return;
    }
    const CheckedFrequency checked = checkFrequency(range, frequency);
    if (!checked.hz) {
        list.errors.push_back(lineName(line) + std::string(frequency) + ": " + checked.error);
        return;
    }
    const std::optional<std::string> word = modeWordOfChirp(mode);
    if (!word) {
        list.warnings.push_back(lineName(line) + "mode " +
                                (mode.empty() ? std::string("(none)") : std::string(mode)) +
                                " is not one of the receiver's; left out");
        return;
    }
    list.channels.push_back(Channel{*checked.hz, *word, field(columns.skip) == "S",
                                    std::string(field(columns.name)), line});
}

}  // namespace

ChannelList readChannelList(std::string_view text, FrequencyRange range,
                            const std::vector<std::string>& modeWords) {
    ChannelList list;
    const std::vector<std::string_view> lines = linesOf(text);
    const std::optional<CsvColumns> csv = lines.empty() ? std::nullopt : csvColumns(lines.front());
    for (std::size_t i = csv ? 1 : 0; i < lines.size(); ++i) {
        const int line = static_cast<int>(i) + 1;
        if (csv) {
            readCsvRow(lines[i], line, range, *csv, list);
        } else {
            readPlainLine(lines[i], line, range, modeWords, list);
        }
    }
    if (list.errors.empty() && list.channels.empty()) {
        list.errors.emplace_back("no channel in the list");
    }
    if (!list.errors.empty()) {
        list.channels.clear();
    }
    return list;
}

std::size_t Search::size() const {
    return static_cast<std::size_t>((toHz - fromHz) / stepHz) + 1;
}

Channel Search::operator[](std::size_t index) const {
    return Channel{fromHz + static_cast<std::int64_t>(index) * stepHz, mode, false, "", 0};
}

CheckedSearch checkSearch(FrequencyRange range, std::string_view from, std::string_view to,
                          std::string_view step, std::string mode) {
    CheckedSearch checked;
    const CheckedFrequency low = checkFrequency(range, from);
    if (!low.hz) {
        checked.error = "--search " + std::string(from) + ": " + low.error;
        return checked;
    }
    const CheckedFrequency high = checkFrequency(range, to);
    if (!high.hz) {
        checked.error = "--search " + std::string(to) + ": " + high.error;
        return checked;
    }
    if (*high.hz < *low.hz) {
        checked.error = "--search " + std::string(from) + " " + std::string(to) +
                        ": the band ends below where it starts";
        return checked;
    }
    const MegahertzValue stepValue = megahertzValue(step);
    const std::int64_t rangeStep = tuningLimits(range).stepHz;
    if (stepValue.kind != MegahertzValue::Kind::Hertz || stepValue.hz == 0 ||
        stepValue.hz % rangeStep != 0) {
        checked.error = "--search step " + std::string(step) + ": not a step in MHz of " +
                        megahertzText(rangeStep) + " MHz or a whole number of them";
        return checked;
    }
    checked.search = Search{*low.hz, *high.hz, stepValue.hz, std::move(mode)};
    return checked;
}

}  // namespace frg
