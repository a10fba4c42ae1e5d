// The messages of serve's web page over its WebSocket, without sockets: JSON objects with a
// "type" field. The page (or a user's own script) asks to tune and to set the mode; serve
// answers each request and pushes the receiver's state to every page. A reader ignores types
// and fields it does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/modes.h"
#include "tuning/channel_list.h"
#include "tuning/frequency.h"

namespace frg {

// One message of a page, read.
struct PageRequest {
    enum class Kind {
        Tune,     // hz: checked against the range
        Mode,     // mode
        Scan,     // action: "start", "stop", "hold" or "lockout"
        Picture,  // the picture of what the scan heard
        Refused,  // reply: the answer or error to send back at once
        Ignored,  // a type this server does not know, without an id: nothing to answer
    };
    Kind kind = Kind::Ignored;
    std::int64_t hz = 0;
    ReceiverMode mode = ReceiverMode::Usb;
    std::string action;
    // The request's "id" as JSON text ("1", "\"a\""), "null" without one; answers carry it.
    std::string id = "null";
    std::string reply;
};

// Reads one text message of a page: {"type":"tune","mhz":"145.5","id":1},
// {"type":"mode","mode":"fm-narrow","id":2}, {"type":"scan","action":"hold","id":3} (another
// action: "action takes start, stop, hold or lockout") or {"type":"picture","id":4}. The MHz are
// taken as --tune takes them, blanks around them dropped and a decimal comma read as a point; below
// or above the range is "TOO LOW" or "TOO HIGH", as the control screen says, anything else --tune's
// words.
PageRequest readPageMessage(std::string_view text, FrequencyRange range);

// {"type":"answer","id":<id>,"ok":true} and {"type":"answer","id":<id>,"ok":false,
// "error":"<error>"}.
std::string answerMessage(std::string_view id, bool ok, std::string_view error = {});

// Who set what the state shows last, as one page sees it.
struct SetterView {
    enum class Kind { Nobody, Start, ThisPage, AnotherPage, Client, Scan };
    Kind kind = Kind::Nobody;
    std::string address;  // the page's or the client's, "127.0.0.1:40112"
};

// The scan, as a page shows it.
struct ScanView {
    const char* state = "stopped";  // "scanning", "held", "stopped"
    // The channel it is on (or was on, stopped): its frequency, mode and name.
    std::optional<std::int64_t> hz;
    std::optional<ReceiverMode> mode;
    std::string name;
    bool busy = false;
    std::size_t lockedOut = 0;  // channels left out
    std::size_t channels = 0;
    std::optional<std::string> stoppedBy;  // who stopped it, by request
    bool allLockedOut = false;
    std::size_t passes = 0;  // whole passes since serve started
    double rate = 0;         // channels a second, lately
};

// Everything a page shows of the receiver.
struct PageState {
    std::optional<std::int64_t> hz;  // the signal's frequency as last set
    std::optional<ReceiverMode> mode;
    FrequencyRange range = FrequencyRange::One;
    std::optional<std::string> lineFailure;  // the failure's message once the line has failed
    SetterView setBy;
    std::optional<ScanView> scan;  // with --scan or --search
};

// {"type":"state","frequency":"145.5","mode":"FM - N","modeWord":"fm-narrow","range":1,
// "rangeText":"","line":{"ok":true},"setBy":{"by":"client","address":"127.0.0.1:40112"}}:
// frequency and mode null until set, setBy null until anything is ("by" is "start", "this
// page", "another page", "client" or "scan", with the address of a page or client). With a
// scan, also "scan":{"state":"held","channel":{"frequency":"145.5125","mode":"FM - N",
// "modeWord":"fm-narrow","name":"Repeater input"},"busy":true,"lockedOut":0,"channels":3,
// "stoppedBy":null,"allLockedOut":false,"passes":12,"rate":"24.1"} (channel null before the
// first).
std::string stateMessage(const PageState& state);

// One busy period, as the activity line tells it.
struct ActivityEntry {
    std::string openedAt;  // ISO 8601 local time
    std::int64_t hz = 0;
    ReceiverMode mode = ReceiverMode::Usb;
    std::string name;
    double seconds = 0;
};

// {"type":"activity","all":true,"lines":[{"at":"2026-12-21T03:04:05+01:00","frequency":
// "145.5125","mode":"FM - N","modeWord":"fm-narrow","name":"Calling","seconds":"12.3"},...]}:
// `newestFirst` in that order; "all" when they are every line kept (a page that has just
// opened), else lines to put before those it shows.
std::string activityMessage(const std::vector<ActivityEntry>& newestFirst, bool all);

// The answer to a picture request: {"type":"picture","id":<id>,"svg":"<?xml ...","text":
// "Scan occupancy, ..."}, the SVG document and the picture in words.
std::string pictureMessage(std::string_view id, std::string_view svg, std::string_view text);

// The mode's label as the control screen shows it, without its padding ("USB", "FM - N").
std::string modeLabel(ReceiverMode mode);

}  // namespace frg
