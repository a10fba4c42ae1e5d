// The text protocol of the network rig-control daemon ("net rigctl"), as its clients speak it:
// one request a line, each answered by one reply. Pure: lines in, reply bytes out.
//
// A request is a short name (one character, "F 145800000") or a long one after a backslash
// ("\set_freq 145800000"), then its arguments, separated by runs of blanks. A leading '+', ';',
// '|' or ',' asks for the extended response protocol: the command's long name and arguments as
// a header ("set_freq: 145800000"), each value as "Key: value", then "RPRT n", the parts
// separated by a line end for '+' or by the prefix character itself, the whole ended by a line
// end. Without a prefix (the default protocol) a get command answers its values, one per line,
// and a set command or any failure answers "RPRT n" alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace frg {

enum class RigctlCommand {
    Empty,  // nothing but blanks (or a prefix alone)
    SetFrequency,
    GetFrequency,
    SetMode,
    GetMode,
    SetVfo,
    GetVfo,
    CheckVfo,
    SetVfoOption,
    GetPowerStatus,
    GetInfo,
    GetPtt,
    GetDcd,  // short name the byte 0x8b
    Scan,    // "g FUNCTION CHANNEL"
    Quit,
    Unknown,  // a name this program does not serve
};

// The reply codes clients know.
namespace rigctl {
inline constexpr int kOk = 0;
inline constexpr int kInvalidParameter = -1;
inline constexpr int kIoError = -6;
inline constexpr int kNotAvailable = -11;
}  // namespace rigctl

struct RigctlRequest {
    RigctlCommand command = RigctlCommand::Empty;
    // '\0' for the default protocol; '\n' ('+'), ';', '|' or ',' for the extended one.
    char separator = '\0';
    std::vector<std::string> arguments;
};

// Reads one request line, its line end already taken off; a carriage return before it is
// dropped too. Never fails: what it cannot read is Unknown or Empty.
RigctlRequest parseRigctlRequest(std::string_view line);

// The length of the first request in a line that holds several, as polling clients send them
// ("+f +m +v", "fmv", "F 145800000 f", "f\x8bm"): a get command takes a VFO word when one
// follows ("f VFOA", which it then ignores), F, V and set_vfo_opt one word, g two, M its mode
// and then a passband when the next word is a number. A name this
// program does not serve, an empty request and q take the rest of the line, and so does a
// request followed by nothing but blanks (and the carriage return of a CR LF line end). The
// next request starts where this one ends.
std::size_t firstRequestLength(std::string_view line);

// Whether `line` (its line end taken off; a carriage return may stay) is HTTP's: a request
// line ("POST / HTTP/1.1": a method in capitals, one space, a target, one space, "HTTP/1." and
// a digit) or a header line ("Host: 127.0.0.1:4532": a name of two or more letters, digits
// and '-' that starts with a letter, then ':' at once). Never a request of this protocol: a
// web page that reaches the port speaks it, its body a request the page must not get run.
bool isHttpLine(std::string_view line);

// The command's long name ("set_freq"); empty for Empty and Unknown.
std::string_view longNameOf(RigctlCommand command);
// Whether the command sets something: its reply ends with "RPRT n" in either protocol.
bool isSetCommand(RigctlCommand command);

struct RigctlValue {
    std::string_view key;  // for the extended protocol: "Frequency"; empty: the value alone
    std::string value;     // "145800000"
};

// The whole reply to `request`: `values` (only when `code` is kOk) and the code, in the
// request's protocol.
std::string rigctlReply(const RigctlRequest& request, int code,
                        const std::vector<RigctlValue>& values = {});

}  // namespace frg
