// The messages of serve's web page over its WebSocket, without sockets: JSON objects with a
// "type" field. The page (or a user's own script) asks to tune and to set the mode; serve
// answers each request and pushes the receiver's state to every page. A reader ignores types
// and fields it does not know.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/modes.h"
#include "tuning/frequency.h"

namespace frg {

// One message of a page, read.
struct PageRequest {
    enum class Kind {
        Tune,     // hz: checked against the range
        Mode,     // mode
        Refused,  // reply: the answer or error to send back at once
        Ignored,  // a type this server does not know, without an id: nothing to answer
    };
    Kind kind = Kind::Ignored;
    std::int64_t hz = 0;
    ReceiverMode mode = ReceiverMode::Usb;
    // The request's "id" as JSON text ("1", "\"a\""), "null" without one; answers carry it.
    std::string id = "null";
    std::string reply;
};

// Reads one text message of a page: {"type":"tune","mhz":"145.5","id":1} or
// {"type":"mode","mode":"fm-narrow","id":2}. The MHz are taken as --tune takes them, blanks
// around them dropped and a decimal comma read as a point; below or above the range is
// "TOO LOW" or "TOO HIGH", as the control screen says, anything else --tune's words.
PageRequest readPageMessage(std::string_view text, FrequencyRange range);

// {"type":"answer","id":<id>,"ok":true} and {"type":"answer","id":<id>,"ok":false,
// "error":"<error>"}.
std::string answerMessage(std::string_view id, bool ok, std::string_view error = {});

// Who set what the state shows last, as one page sees it.
struct SetterView {
    enum class Kind { Nobody, Start, ThisPage, AnotherPage, Client };
    Kind kind = Kind::Nobody;
    std::string address;  // the page's or the client's, "127.0.0.1:40112"
};

// Everything a page shows of the receiver.
struct PageState {
    std::optional<std::int64_t> hz;  // the signal's frequency as last set
    std::optional<ReceiverMode> mode;
    FrequencyRange range = FrequencyRange::One;
    std::optional<std::string> lineFailure;  // the failure's message once the line has failed
    SetterView setBy;
};

// {"type":"state","frequency":"145.5","mode":"FM - N","modeWord":"fm-narrow","range":1,
// "rangeText":"","line":{"ok":true},"setBy":{"by":"client","address":"127.0.0.1:40112"}}:
// frequency and mode null until set, setBy null until anything is.
std::string stateMessage(const PageState& state);

// The mode's label as the control screen shows it, without its padding ("USB", "FM - N").
std::string modeLabel(ReceiverMode mode);

}  // namespace frg
