/*
 * Turns a page's JSON text into a checked PageRequest, and the program's answers, pictures, state
 * and activity into JSON text. A request passes through readPageMessage, which settles the id
 * first, then the type, then that type's own fields; the first fault ends it with a ready reply.
 * The id is carried as JSON text from the request to answerMessage or pictureMessage, which parse
 * it back into a value. Each message built here leaves through textOf, as one compact line.
 */
#include "serve/page_messages.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/mode_words.h"
#include "tuning/ranges.h"
#include "tuning/tuning_limits.h"

namespace frg {
namespace {

using nlohmann::json;

// Invalid UTF-8 (which parsing already refuses) would make dump() throw: it is replaced.
std::string textOf(const json& message) {
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The MHz of a tune request as typed: blanks around dropped, a decimal comma read as a point.
std::string typedMegahertz(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    std::string mhz(text);
    std::replace(mhz.begin(), mhz.end(), ',', '.');
    return mhz;
}

// The Hz of `mhz` in `range`, or the words the page shows: the control screen's for a
// frequency outside the range, --tune's for any other.
std::optional<std::int64_t> checkedHertz(FrequencyRange range, const std::string& mhz,
                                         std::string& error) {
    // The limits are compared here before checkFrequency so that a plain value outside them gets
    // the short words: in a range of 800 to 1399.9999 MHz, 750 gives "TOO LOW" and 1400 "TOO
    // HIGH". Both limits themselves pass.
    const TuningLimits& limits = tuningLimits(range);
    const MegahertzValue value = megahertzValue(mhz);
    switch (value.kind) {
        case MegahertzValue::Kind::NotANumber:
            error = "not a frequency in MHz";
            return std::nullopt;
        case MegahertzValue::Kind::TooLarge:
            error = "TOO HIGH";
            return std::nullopt;
        // A value finer than 1 Hz skips both comparisons below, which are made only for whole Hz,
        // and is left to checkFrequency.
        case MegahertzValue::Kind::FinerThanHertz:
        case MegahertzValue::Kind::Hertz:
            break;
    }
    if (value.kind == MegahertzValue::Kind::Hertz && value.hz < limits.lowestHz) {
        error = "TOO LOW";
        return std::nullopt;
    }
    if (value.kind == MegahertzValue::Kind::Hertz && value.hz > limits.highestHz) {
        error = "TOO HIGH";
        return std::nullopt;
    }
    const CheckedFrequency checked = checkFrequency(range, mhz);
    if (!checked.hz) {
        error = checked.error;
    }
    return checked.hz;
}

}  // namespace

PageRequest readPageMessage(std::string_view text, FrequencyRange range) {
    PageRequest request;
    // With exceptions turned off, malformed text comes back as a discarded value instead of a
    // throw.
    const json message = json::parse(text, nullptr, false);
    // The id is looked up when refuse is called, not here: a fault found before the id is read
    // gives a bare "error" message, a later one an "answer" carrying the id. Without an id, or
    // with an explicit null, it is the bare form throughout.
    const auto refuse = [&request](const std::string& error) {
        request.kind = PageRequest::Kind::Refused;
        request.reply = request.id == "null" ? textOf(json{{"type", "error"}, {"error", error}})
                                             : answerMessage(request.id, false, error);
        return request;
    };
    if (message.is_discarded()) {
        return refuse("malformed JSON");
    }
    if (!message.is_object()) {
        return refuse("a message is a JSON object with a \"type\"");
    }
    if (const auto id = message.find("id"); id != message.end()) {
        // Kept as JSON text, so that a number and a string stay distinct: 7 is kept as 7, "7" with
        // its quotes. The reply then returns the id in the type it came in.
        request.id = id->dump();
    }
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string()) {
        return refuse("a message is a JSON object with a \"type\"");
    }
    // A reference into `message`, which must outlive its use.
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "tune") {
        const auto mhz = message.find("mhz");
        // A missing "mhz", or one that is neither text nor a number, leaves this empty, and the
        // empty text goes through the same check as any other.
        std::string typed;
        if (mhz != message.end() && mhz->is_string()) {
            typed = typedMegahertz(mhz->get_ref<const std::string&>());
        } else if (mhz != message.end() && mhz->is_number()) {
            // The number is turned back into text so that both forms take the same check: 145.5
            // becomes "145.5", as the typed " 145,5 " does.
            typed = mhz->dump();
        }
        std::string error;
        const std::optional<std::int64_t> hz = checkedHertz(range, typed, error);
        if (!hz) {
            return refuse(error);
        }
        request.kind = PageRequest::Kind::Tune;
        request.hz = *hz;
        return request;
    }
    if (kind == "mode") {
        const auto word = message.find("mode");
        const std::optional<ReceiverMode> mode =
            word != message.end() && word->is_string()
                ? modeOfWord(word->get_ref<const std::string&>())
                : std::nullopt;
        if (!mode) {
            return refuse("mode takes " + modeWords());
        }
        request.kind = PageRequest::Kind::Mode;
        request.mode = *mode;
        return request;
    }
    if (kind == "scan") {
        const auto action = message.find("action");
        static constexpr std::string_view kActions[] = {"start", "stop", "hold", "lockout"};
        // The type is tested before get_ref, which throws on a value that is not a string. The
        // match is exact, upper and lower case included.
        if (action == message.end() || !action->is_string() ||
            std::find(std::begin(kActions), std::end(kActions),
                      action->get_ref<const std::string&>()) == std::end(kActions)) {
            return refuse("action takes start, stop, hold or lockout");
        }
        request.kind = PageRequest::Kind::Scan;
        request.action = action->get_ref<const std::string&>();
        return request;
    }
    if (kind == "picture") {
        request.kind = PageRequest::Kind::Picture;
        return request;
    }
    // An unknown type is refused only when an id asks for an answer; without one the request goes
    // back with its kind and reply untouched.
    if (request.id != "null") {
        return refuse("unknown type");
    }
    return request;
}

std::string answerMessage(std::string_view id, bool ok, std::string_view error) {
    // `id` has to be JSON text, not a bare word: abc without quotes does not parse and is sent as
    // null. The second false keeps such an id from throwing.
    json answer{{"type", "answer"}, {"id", json::parse(id, nullptr, false, true)}, {"ok", ok}};
    if (answer["id"].is_discarded()) {
        answer["id"] = nullptr;
    }
    // "error" is present only in a failed answer; on success the argument is ignored.
    if (!ok) {
        answer["error"] = error;
    }
    return textOf(answer);
}

// The SVG travels as a JSON string, its quotes and line breaks escaped by textOf. The id follows
// the same rule as in answerMessage: text that does not parse becomes null.
std::string pictureMessage(std::string_view id, std::string_view svg, std::string_view text) {
    json message{{"type", "picture"},
                 {"id", json::parse(id, nullptr, false, true)},
                 {"svg", svg},
                 {"text", text}};
    if (message["id"].is_discarded()) {
        message["id"] = nullptr;
    }
    return textOf(message);
}

std::string modeLabel(ReceiverMode mode) {
    // Only the view is narrowed while spaces are trimmed; the one copy is made at the end. Spaces
    // inside the label stay.
    std::string_view label = modeFacts(mode).label;
    while (!label.empty() && label.front() == ' ') {
        label.remove_prefix(1);
    }
    while (!label.empty() && label.back() == ' ') {
        label.remove_suffix(1);
    }
    return std::string(label);
}

std::string stateMessage(const PageState& state) {
    const TuningLimits& limits = tuningLimits(state.range);
    // May be null, and a JSON string cannot be made from a null pointer: the message then carries
    // an empty text.
    const char* reminder = rangeConfig(state.range).screen.converterReminder;
    // Unknown values are sent as null rather than left out, so the page finds the same keys in
    // every state. Both arms of each choice are wrapped in json because they need one common type.
    json message{
        {"type", "state"},
        {"frequency", state.hz ? json(megahertzText(*state.hz)) : json(nullptr)},
        {"mode", state.mode ? json(modeLabel(*state.mode)) : json(nullptr)},
        {"modeWord", state.mode ? json(wordOfMode(modeFacts(*state.mode))) : json(nullptr)},
        {"range", static_cast<int>(state.range)},
        {"rangeText", reminder != nullptr ? reminder : ""},
        {"lowest", megahertzText(limits.lowestHz)},
        {"highest", megahertzText(limits.highestHz)},
        {"stepHz", limits.stepHz},
    };
    message["line"] = state.lineFailure ? json{{"ok", false}, {"message", *state.lineFailure}}
                                        : json{{"ok", true}};
    // Indexed by the number of SetterView::Kind, so the order here must follow that enum's, and a
    // new kind needs its word here. Nobody is answered with null before the table is used.
    static constexpr const char* kBy[] = {"",       "start", "this page", "another page",
                                          "client", "scan"};
    if (state.setBy.kind == SetterView::Kind::Nobody) {
        message["setBy"] = nullptr;
    } else {
        json by{{"by", kBy[static_cast<int>(state.setBy.kind)]}};
        if (!state.setBy.address.empty()) {
            by["address"] = state.setBy.address;
        }
        message["setBy"] = by;
    }
    if (state.scan) {
        const ScanView& scan = *state.scan;
        // Stays null unless both frequency and mode are known, so the page never gets half a
        // channel.
        json channel = nullptr;
        if (scan.hz && scan.mode) {
            channel = {{"frequency", megahertzText(*scan.hz)},
                       {"mode", modeLabel(*scan.mode)},
                       {"modeWord", wordOfMode(modeFacts(*scan.mode))},
                       {"name", scan.name}};
        }
        char rate[32];
        // Sent as text with one decimal, 12.34 as "12.3", so that the page can show it unchanged;
        // snprintf cuts a longer text to the buffer.
        std::snprintf(rate, sizeof rate, "%.1f", scan.rate);
        message["scan"] = {{"state", scan.state},
                           {"channel", channel},
                           {"busy", scan.busy},
                           {"lockedOut", scan.lockedOut},
                           {"channels", scan.channels},
                           {"stoppedBy", scan.stoppedBy ? json(*scan.stoppedBy) : json(nullptr)},
                           {"allLockedOut", scan.allLockedOut},
                           {"passes", scan.passes},
                           {"rate", rate}};
    }
    return textOf(message);
}

std::string activityMessage(const std::vector<ActivityEntry>& newestFirst, bool all) {
    // Made an array from the start: a default json is null, and with no entries "lines" would be
    // sent as null instead of an empty list.
    json lines = json::array();
    // The order is kept as given; nothing is sorted here, so the caller must pass the newest entry
    // first.
    for (const ActivityEntry& e : newestFirst) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", e.seconds);
        lines.push_back({{"at", e.openedAt},
                         {"frequency", megahertzText(e.hz)},
                         {"mode", modeLabel(e.mode)},
                         {"modeWord", wordOfMode(modeFacts(e.mode))},
                         {"name", e.name},
                         {"seconds", seconds}});
    }
    // `all` is passed on as it is and does not change which entries are sent.
    return textOf(json{{"type", "activity"}, {"all", all}, {"lines", lines}});
}

}  // namespace frg
