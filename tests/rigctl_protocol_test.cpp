/*
 * Tables of lines check the text side of the rigctl protocol: reading a request, finding where the
 * first of several on a line ends, writing the reply, and telling HTTP lines apart. The functions
 * are called on plain strings, with no socket. The reply test feeds on the parser's result, so a
 * fault in parsing can show up there as well; the splitting and HTTP tests call their function
 * directly.
 */
#include "net/rigctl_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace frg {
namespace {

struct ParseRow {
    // A std::string rather than a C string, since two rows hold a NUL byte that would otherwise
    // end the text.
    std::string line;
    RigctlCommand command;
    // NUL for a plain request. A prefix asks for the extended reply and sets what parts its
    // fields: '+' gives a newline, while ';', '|' and ',' stand for themselves.
    char separator;
    std::vector<std::string> arguments;
};

TEST(RigctlProtocol, ReadsShortAndLongNamesPrefixesAndBlanks) {
    // A short name may be packed against its argument, as in "F145800000", while a long name runs
    // to the next blank, so "\set_freqx 1" is Unknown and not set_freq. Runs of blanks, tabs and a
    // closing carriage return fall away. Arguments stay text at this stage: "7050000.5" and "-1"
    // come through as written. A prefix must touch its command: "+ f" is an Empty request, though
    // its separator is still set.
    const ParseRow rows[] = {
        {"F 145800000", RigctlCommand::SetFrequency, '\0', {"145800000"}},
        {"F  145800000", RigctlCommand::SetFrequency, '\0', {"145800000"}},
        {"F\t145800000  \r", RigctlCommand::SetFrequency, '\0', {"145800000"}},
        {"F145800000", RigctlCommand::SetFrequency, '\0', {"145800000"}},
        {"  f", RigctlCommand::GetFrequency, '\0', {}},
        {"\\set_freq 7050000.5", RigctlCommand::SetFrequency, '\0', {"7050000.5"}},
        {"\\get_freq", RigctlCommand::GetFrequency, '\0', {}},
        {"M FM 15000", RigctlCommand::SetMode, '\0', {"FM", "15000"}},
        {"\\set_mode AM -1", RigctlCommand::SetMode, '\0', {"AM", "-1"}},
        {"m", RigctlCommand::GetMode, '\0', {}},
        {"\\get_mode", RigctlCommand::GetMode, '\0', {}},
        {"V VFOA", RigctlCommand::SetVfo, '\0', {"VFOA"}},
        {"\\set_vfo VFOA", RigctlCommand::SetVfo, '\0', {"VFOA"}},
        {"v", RigctlCommand::GetVfo, '\0', {}},
        {"\\get_vfo", RigctlCommand::GetVfo, '\0', {}},
        {"\\chk_vfo", RigctlCommand::CheckVfo, '\0', {}},
        {"\\set_vfo_opt 0", RigctlCommand::SetVfoOption, '\0', {"0"}},
        {"\\get_powerstat", RigctlCommand::GetPowerStatus, '\0', {}},
        {"\\get_info", RigctlCommand::GetInfo, '\0', {}},
        {"_", RigctlCommand::GetInfo, '\0', {}},
        {"q", RigctlCommand::Quit, '\0', {}},
        {"Q", RigctlCommand::Quit, '\0', {}},
        {"+f", RigctlCommand::GetFrequency, '\n', {}},
        {"+\\get_freq", RigctlCommand::GetFrequency, '\n', {}},
        {";F 1", RigctlCommand::SetFrequency, ';', {"1"}},
        {"|m", RigctlCommand::GetMode, '|', {}},
        {",\\set_mode USB 0", RigctlCommand::SetMode, ',', {"USB", "0"}},
        {"", RigctlCommand::Empty, '\0', {}},
        {"   ", RigctlCommand::Empty, '\0', {}},
        {"\r", RigctlCommand::Empty, '\0', {}},
        {"+", RigctlCommand::Empty, '\n', {}},
        {"+ f", RigctlCommand::Empty, '\n', {"f"}},
        {"\\dump_state", RigctlCommand::Unknown, '\0', {}},
        {"\\", RigctlCommand::Unknown, '\0', {}},
        {"\\set_freqx 1", RigctlCommand::Unknown, '\0', {"1"}},
        {"t", RigctlCommand::GetPtt, '\0', {}},
        {"\\get_ptt", RigctlCommand::GetPtt, '\0', {}},
        {"\x8b", RigctlCommand::GetDcd, '\0', {}},
        {"+\x8b", RigctlCommand::GetDcd, '\n', {}},
        {"\\get_dcd", RigctlCommand::GetDcd, '\0', {}},
        {"g VFO 0", RigctlCommand::Scan, '\0', {"VFO", "0"}},
        {"\\scan STOP 0", RigctlCommand::Scan, '\0', {"STOP", "0"}},
        // Names this program does not serve, short (set_ptt, the bytes beside 0x8b) and long.
        {"T 1", RigctlCommand::Unknown, '\0', {"1"}},
        {"\x8a", RigctlCommand::Unknown, '\0', {}},
        {"\x8c", RigctlCommand::Unknown, '\0', {}},
        {"\\get_dcdx", RigctlCommand::Unknown, '\0', {}},
        // A NUL byte is no command, not one of those that have only a long name.
        {std::string(1, '\0'), RigctlCommand::Unknown, '\0', {}},
        {std::string("+\0", 2), RigctlCommand::Unknown, '\n', {}},
    };
    for (const ParseRow& row : rows) {
        // Names the line in a failure message; the rows have no other label.
        SCOPED_TRACE(row.line);
        const RigctlRequest r = parseRigctlRequest(row.line);
        EXPECT_EQ(r.command, row.command);
        EXPECT_EQ(r.separator, row.separator);
        // The arguments of an Empty request are left open, so what the "+ f" row lists for them is
        // not compared.
        if (r.command != RigctlCommand::Empty) {
            EXPECT_EQ(r.arguments, row.arguments);
        }
    }
}

struct SplitRow {
    // Holds the bytes as they arrive, with prefix, blanks and carriage return, because the length
    // is counted from the start of the line.
    std::string line;
    std::string first;  // the first request; the rest of the line is the next one
};

TEST(RigctlProtocol, FindsWhereTheFirstOfSeveralRequestsOnALineEnds) {
    // Where a request ends depends on how many arguments its command takes. M takes a mode and
    // then a passband if a number follows: "M FM 15000 m" ends after 15000, but "M USB m" after
    // USB, since m is the next command. The blank before the next request is left out of the
    // length, so "F 145800000 f" gives 11. Blanks and a carriage return with nothing behind them
    // belong to the request: "f  \r" is taken whole. When adding rows, mind that a hex escape
    // swallows further hex digits: "\x8bm" is two bytes, but "\x8bf" would be one escape that is
    // out of range.
    const SplitRow rows[] = {
        {"+f +m +v", "+f"},
        {"+m +v", "+m"},
        {"fmv", "f"},
        {"fmv\r", "f"},
        {"v\r", "v\r"},
        {"f  \r", "f  \r"},
        {"f", "f"},
        {"\\get_freq \\get_mode", "\\get_freq"},
        {"F 145800000 f", "F 145800000"},
        {"F  145800000", "F  145800000"},
        {"F145800000 f", "F145800000"},
        {"+\\set_freq 145825000 +f", "+\\set_freq 145825000"},
        {"M FM 15000 m", "M FM 15000"},
        {"M AM -1 m", "M AM -1"},
        {"M USB m", "M USB"},
        {"M USB 2400\r", "M USB 2400\r"},
        {"M ? m", "M ?"},
        {"V VFOA f", "V VFOA"},
        {"\\set_vfo_opt 0 \\chk_vfo", "\\set_vfo_opt 0"},
        {"\\chk_vfo f", "\\chk_vfo"},
        {"_ f", "_"},
        // get_dcd's short name is the byte 0x8b, packed as the letters are.
        {"f\x8bm", "f"},
        {"\x8bm", "\x8b"},
        {"\x8b f", "\x8b"},
        {"+\x8b +f", "+\x8b"},
        {"\\get_dcd \\get_freq", "\\get_dcd"},
        {"t f", "t"},
        {"tf", "t"},
        {"g VFO 0 f", "g VFO 0"},
        {"+\\scan MEM 0 +f", "+\\scan MEM 0"},
        // A get request keeps a VFO word after it, as clients that name the VFO send it.
        {"f VFOA", "f VFOA"},
        {"+m currVFO +v", "+m currVFO"},
        {"\\get_freq Main m", "\\get_freq Main"},
        // What cannot be read further is one request to the end of the line.
        {"\\dump_state f", "\\dump_state f"},
        {"T 1 f", "T 1 f"},
        {"q f", "q f"},
        {"+ f", "+ f"},
        {"", ""},
    };
    for (const SplitRow& row : rows) {
        SCOPED_TRACE(row.line);
        // An empty line has length 0, and the empty prefix matches the row.
        EXPECT_EQ(row.line.substr(0, firstRequestLength(row.line)), row.first);
    }
}

struct ReplyRow {
    std::string line;
    // 0 for success or a negative error number, written after RPRT as it is.
    int code;
    // Pairs of name and value. A plain reply writes the values alone; an extended one writes the
    // names too, except where the name is empty.
    std::vector<RigctlValue> values;
    std::string reply;
};

TEST(RigctlProtocol, RepliesInBothProtocols) {
    // In plain form a get that succeeds answers with its values and no RPRT line, while a set ends
    // with "RPRT 0"; on an error the values are dropped in both forms. The extended form first
    // repeats the long name and the arguments, with one blank between them however many were sent.
    // So ";m" with AM and 2400 becomes "get_mode:", "Mode: AM", "Passband: 2400" and "RPRT 0",
    // joined by ';' and ended by a newline. A request without a known command has no long name to
    // repeat and gets the RPRT line alone.
    const ReplyRow rows[] = {
        {"F 145800000", 0, {}, "RPRT 0\n"},
        {"F x", -1, {}, "RPRT -1\n"},
        {"f", 0, {{"Frequency", "145800000"}}, "145800000\n"},
        {"f", -11, {{"Frequency", "1"}}, "RPRT -11\n"},
        {"m", 0, {{"Mode", "FM"}, {"Passband", "15000"}}, "FM\n15000\n"},
        {"M ?", 0, {{"", "AM FM"}}, "AM FM\nRPRT 0\n"},
        {"+F  145800000", 0, {}, "set_freq: 145800000\nRPRT 0\n"},
        {"+\\set_freq 145800000", -6, {}, "set_freq: 145800000\nRPRT -6\n"},
        {"+f", 0, {{"Frequency", "145800000"}}, "get_freq:\nFrequency: 145800000\nRPRT 0\n"},
        {"+f", -11, {{"Frequency", "1"}}, "get_freq:\nRPRT -11\n"},
        {";m",
         0,
         {{"Mode", "AM"}, {"Passband", "2400"}},
         "get_mode:;Mode: AM;Passband: 2400;RPRT 0\n"},
        {"|M AM 0", 0, {}, "set_mode: AM 0|RPRT 0\n"},
        {",v", 0, {{"VFO", "VFOA"}}, "get_vfo:,VFO: VFOA,RPRT 0\n"},
        {"+M ?", 0, {{"", "AM FM"}}, "set_mode: ?\nAM FM\nRPRT 0\n"},
        {"+\\dump_state", -11, {}, "RPRT -11\n"},
        {"\x8b", 0, {{"DCD", "1"}}, "1\n"},
        {"+\x8b", 0, {{"DCD", "0"}}, "get_dcd:\nDCD: 0\nRPRT 0\n"},
        {";\\get_dcd", -11, {}, "get_dcd:;RPRT -11\n"},
        {"+t", 0, {{"PTT", "0"}}, "get_ptt:\nPTT: 0\nRPRT 0\n"},
        {"g VFO 0", 0, {}, "RPRT 0\n"},
        {"+g STOP 0", 0, {}, "scan: STOP 0\nRPRT 0\n"},
        {"+g PRIO 0", -1, {}, "scan: PRIO 0\nRPRT -1\n"},
        {"+", -1, {}, "RPRT -1\n"},
    };
    for (const ReplyRow& row : rows) {
        SCOPED_TRACE(row.line);
        // The code and values come from the row, so the wording of a reply is checked without
        // carrying out the request.
        EXPECT_EQ(rigctlReply(parseRigctlRequest(row.line), row.code, row.values), row.reply);
    }
}

// A web page reaches the port as HTTP: its request line, then its header lines. Neither is
// ever a request of this protocol; the requests clients send stay theirs.
TEST(RigctlProtocol, KnowsHttpsRequestAndHeaderLines) {
    // A request line needs a method, a target and HTTP/1.x with single blanks between them: two
    // blanks or a missing version fail. A header line needs a name that starts with a letter, with
    // the colon right behind it; its value may be empty. "F: 145500000" is not taken for a header,
    // since its name is a single letter, as this protocol's short commands are.
    const std::pair<std::string, bool> rows[] = {
        {"POST / HTTP/1.1\r", true},
        {"GET /favicon.ico HTTP/1.1", true},
        {"OPTIONS * HTTP/1.0", true},
        {"PUT /x?F=145500000 HTTP/1.1", true},
        {"Host: 127.0.0.1:4532\r", true},
        {"Origin: http://example.com", true},
        {"User-Agent: Mozilla/5.0 (X11; Linux x86_64)", true},
        {"Content-Length: 12", true},
        {"Sec-Fetch-Mode: no-cors", true},
        {"X-Empty:", true},
        // The protocol's own lines, and what clients send that is neither.
        {"F 145500000", false},
        {"\\set_freq 145500000", false},
        {"+\\get_freq", false},
        {"f", false},
        {"M FM 15000", false},
        {"", false},
        {"\r", false},
        {"GET / HTTP/2", false},
        {"GET /", false},
        {"GET  / HTTP/1.1", false},
        {"F: 145500000", false},
        {"Host : x", false},
        {":authority: x", false},
        {"1Host: x", false},
        {"hello world", false},
    };
    for (const auto& [line, http] : rows) {
        // The line goes into the message, as the loop sets no trace.
        EXPECT_EQ(isHttpLine(line), http) << line;
    }
}

}  // namespace
}  // namespace frg
