// The network rig-control protocol: its command names, one request cut from the bytes a client
// sent, the words of a request read into a request, and the replies written in either form.
#include "net/rigctl_protocol.h"

#include <algorithm>
#include <array>

namespace frg {
namespace {

// One row for each spelling of a command. The lookups by name and by command both stop at the
// first row that fits. `sets` decides whether a plain reply that carries values also ends with a
// report line.
struct CommandName {
    RigctlCommand command;
    char shortName;  // '\0': a long name only
    std::string_view longName;
    bool sets;
};

// "q" and "Q" have no long name: they end the connection without a reply.
constexpr std::array<CommandName, 15> kCommands{{
    {RigctlCommand::SetFrequency, 'F', "set_freq", true},
    {RigctlCommand::GetFrequency, 'f', "get_freq", false},
    {RigctlCommand::SetMode, 'M', "set_mode", true},
    {RigctlCommand::GetMode, 'm', "get_mode", false},
    {RigctlCommand::SetVfo, 'V', "set_vfo", true},
    {RigctlCommand::GetVfo, 'v', "get_vfo", false},
    {RigctlCommand::CheckVfo, '\0', "chk_vfo", false},
    {RigctlCommand::SetVfoOption, '\0', "set_vfo_opt", true},
    {RigctlCommand::GetPowerStatus, '\0', "get_powerstat", false},
    {RigctlCommand::GetInfo, '_', "get_info", false},
    {RigctlCommand::GetPtt, 't', "get_ptt", false},
    // Not a letter: a byte above ASCII, found in packed lines as any other short name.
    {RigctlCommand::GetDcd, '\x8b', "get_dcd", false},
    {RigctlCommand::Scan, 'g', "scan", true},
    {RigctlCommand::Quit, 'q', "", false},
    {RigctlCommand::Quit, 'Q', "", false},
}};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// A prefix asks for the extended reply; parseRigctlRequest turns it into the separator between the
// parts of that reply.
constexpr bool isPrefix(char c) {
    return c == '+' || c == ';' || c == '|' || c == ',';
}

// Case matters: 'F' sets the frequency and 'f' reads it.
RigctlCommand commandOfShortName(char name) {
    for (const CommandName& c : kCommands) {
        // '\0' in the table marks a command without a short name: a NUL byte is none.
        if (c.shortName != '\0' && c.shortName == name) {
            return c.command;
        }
    }
    return RigctlCommand::Unknown;
}

RigctlCommand commandOfLongName(std::string_view name) {
    for (const CommandName& c : kCommands) {
        // The Quit rows have an empty long name. Without this test a lone backslash, whose name is
        // empty too, would be read as Quit.
        if (!c.longName.empty() && c.longName == name) {
            return c.command;
        }
    }
    return RigctlCommand::Unknown;
}

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) {
            ++i;
        }
        // Blanks at the end of the text leave start at its end; this test keeps them from adding
        // an empty word.
        if (i > start) {
            words.emplace_back(text.substr(start, i - start));
        }
    }
    return words;
}

std::size_t skipBlanks(std::string_view line, std::size_t i) {
    while (i < line.size() && isBlank(line[i])) {
        ++i;
    }
    return i;
}

std::size_t wordEnd(std::string_view line, std::size_t i) {
    while (i < line.size() && !isBlank(line[i])) {
        ++i;
    }
    return i;
}

// One sign may lead, but a digit must follow: "-1" is an integer, "+" and the empty word are not.
bool isInteger(std::string_view word) {
    if (!word.empty() && (word.front() == '-' || word.front() == '+')) {
        word.remove_prefix(1);
    }
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The VFO words clients put after a command when they name the VFO.
bool isVfoWord(std::string_view word) {
    static constexpr std::array<std::string_view, 15> kWords{
        "VFOA", "VFOB", "VFOC",  "currVFO", "VFO",  "MEM",  "Main", "Sub",
        "TX",   "RX",   "MainA", "MainB",   "SubA", "SubB", "None"};
    return std::find(kWords.begin(), kWords.end(), word) != kWords.end();
}

}  // namespace

// Gives how many bytes of `whole` the first request takes. Packed requests have no mark between
// them, so the command decides how many words belong to it. In "F 145000000 f" the name ends at 1
// and its word at 11; the answer is 11, and " f" is left for the next call.
std::size_t firstRequestLength(std::string_view whole) {
    std::string_view line = whole;
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::size_t i = skipBlanks(line, 0);
    if (i < line.size() && isPrefix(line[i])) {
        ++i;
    }
    if (i >= line.size() || isBlank(line[i])) {
        // A blank line, or a prefix with nothing right behind it, is taken whole;
        // parseRigctlRequest reads it as Empty.
        return whole.size();
    }
    RigctlCommand command = RigctlCommand::Unknown;
    if (line[i] == '\\') {
        // The name starts behind the backslash: in "\get_freq" the word ends at 9, which leaves 8
        // characters of name.
        const std::size_t end = wordEnd(line, i + 1);
        command = commandOfLongName(line.substr(i + 1, end - i - 1));
        i = end;
    } else {
        command = commandOfShortName(line[i]);
        ++i;
    }
    // Where no word is left this gives the end of the line, so a missing argument is not noticed
    // here.
    const auto takeWord = [&line](std::size_t from) {
        return wordEnd(line, skipBlanks(line, from));
    };
    // Past the next word where `taken` holds for it, else `from`.
    const auto takeWordIf = [&line](std::size_t from, bool (*taken)(std::string_view)) {
        const std::size_t start = skipBlanks(line, from);
        const std::size_t end = wordEnd(line, start);
        return taken(line.substr(start, end - start)) ? end : from;
    };
    switch (command) {
        case RigctlCommand::SetFrequency:
        case RigctlCommand::SetVfo:
        case RigctlCommand::SetVfoOption:
            i = takeWord(i);
            break;
        case RigctlCommand::Scan:
            i = takeWord(takeWord(i));
            break;
        case RigctlCommand::SetMode: {
            const std::size_t modeStart = skipBlanks(line, i);
            i = wordEnd(line, modeStart);
            // After the mode "?" no number is taken. After another mode the number is optional: "M
            // FM 15000 f" is cut at 10, behind the number, and "M FM f" at 4, behind the mode.
            if (line.substr(modeStart, i - modeStart) != "?") {
                i = takeWordIf(i, isInteger);
            }
            break;
        }
        case RigctlCommand::GetFrequency:
        case RigctlCommand::GetMode:
        case RigctlCommand::GetVfo:
        case RigctlCommand::CheckVfo:
        case RigctlCommand::GetPowerStatus:
        case RigctlCommand::GetInfo:
        case RigctlCommand::GetPtt:
        case RigctlCommand::GetDcd:
            // A word that names no VFO is the next request: "f VFOA m" is cut at 6, but "f m" at
            // 1. An empty word is no VFO word either, so the end of the line is no special case.
            i = takeWordIf(i, isVfoWord);
            break;
        case RigctlCommand::Empty:
        case RigctlCommand::Quit:
        case RigctlCommand::Unknown:
            // How many words an unknown command takes cannot be told, so the rest of the line goes
            // with it instead of being read as further commands.
            return whole.size();
    }
    // Trailing blanks, and the '\r' removed above, are counted in with the last request, so that
    // they do not come back as an empty one.
    return skipBlanks(line, i) >= line.size() ? whole.size() : i;
}

// Recognises a request line or a header line, by shape alone, among lines that may as well be rig
// commands.
bool isHttpLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t method = 0;
    while (method < line.size() && line[method] >= 'A' && line[method] <= 'Z') {
        ++method;
    }
    // In "GET / HTTP/1.1" method is 3 and target is 5, the blank behind the path. "M FM 15000"
    // comes this way too, but its last word is no HTTP version.
    if (method > 0 && method < line.size() && line[method] == ' ') {
        const std::size_t target = line.find(' ', method + 1);
        if (target != std::string_view::npos && target > method + 1) {
            const std::string_view version = line.substr(target + 1);
            return version.size() == 8 && version.starts_with("HTTP/1.") && isDigit(version[7]);
        }
        return false;
    }
    if (line.empty() || !isLetter(line.front())) {
        return false;
    }
    std::size_t name = 1;
    while (name < line.size() &&
           (isLetter(line[name]) || isDigit(line[name]) || line[name] == '-')) {
        ++name;
    }
    // At least two characters must stand before the colon, so a single letter with a colon is not
    // taken for a header.
    return name >= 2 && name < line.size() && line[name] == ':';
}

// Finds the name by the same steps as firstRequestLength; the two must change together. Every word
// behind the name becomes an argument, so a packed line has to be cut before it comes here.
RigctlRequest parseRigctlRequest(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    RigctlRequest request;
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) {
        ++i;
    }
    if (i < line.size() && isPrefix(line[i])) {
        // '+' stands for one part of the reply per line; the other prefixes separate the parts
        // themselves.
        request.separator = line[i] == '+' ? '\n' : line[i];
        ++i;
    }
    if (i >= line.size() || isBlank(line[i])) {
        request.command = RigctlCommand::Empty;
        return request;
    }
    if (line[i] == '\\') {
        const std::size_t start = i + 1;
        std::size_t end = start;
        while (end < line.size() && !isBlank(line[end])) {
            ++end;
        }
        request.command = commandOfLongName(line.substr(start, end - start));
        i = end;
    } else {
        request.command = commandOfShortName(line[i]);
        ++i;
    }
    // No blank is needed behind a short name: "F145000000" gives the argument "145000000".
    request.arguments = wordsOf(line.substr(i));
    return request;
}

// Empty for Quit, and for a command without a row, such as Unknown; rigctlReply then leaves out
// the line that repeats the request.
std::string_view longNameOf(RigctlCommand command) {
    for (const CommandName& c : kCommands) {
        if (c.command == command) {
            return c.longName;
        }
    }
    return {};
}

bool isSetCommand(RigctlCommand command) {
    for (const CommandName& c : kCommands) {
        if (c.command == command) {
            return c.sets;
        }
    }
    return false;
}

// A separator of '\0' means the plain form. In both forms the values are dropped unless the code
// is kOk.
std::string rigctlReply(const RigctlRequest& request, int code,
                        const std::vector<RigctlValue>& values) {
    const std::string report = "RPRT " + std::to_string(code);
    std::string reply;
    if (request.separator == '\0') {
        if (code == rigctl::kOk) {
            for (const RigctlValue& v : values) {
                reply += v.value + '\n';
            }
            // A plain get answers with its values alone; the report follows only where there are
            // none or the command sets something.
            if (values.empty() || isSetCommand(request.command)) {
                reply += report + '\n';
            }
        } else {
            reply = report + '\n';
        }
        return reply;
    }
    // With ';' and code -1, a set_freq of 145000000 is answered "set_freq: 145000000;RPRT -1".
    const char separator = request.separator;
    const std::string_view name = longNameOf(request.command);
    if (!name.empty()) {
        reply += std::string(name) + ':';
        for (const std::string& argument : request.arguments) {
            reply += ' ' + argument;
        }
        reply += separator;
    }
    if (code == rigctl::kOk) {
        for (const RigctlValue& v : values) {
            reply += (v.key.empty() ? v.value : std::string(v.key) + ": " + v.value) + separator;
        }
    }
    // The report ends in a newline whatever the separator, so an extended reply always closes with
    // a line end.
    return reply + report + '\n';
}

}  // namespace frg
