// serve's core without sockets or a line: each client's requests answered, the commands they set
// queued for the link, and the waiters told once the line has taken theirs.
#include "serve/serve_core.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "net/rigctl_protocol.h"
#include "serve/serve_modes.h"
#include "tuning/tuning_limits.h"

namespace frg {
namespace {

// The one VFO there is, by the names clients give it.
bool isTheVfo(std::string_view name) {
    // The match is exact and case-sensitive: "vfoa" and "VFOB" both fail, and set_vfo then answers
    // that it is not available.
    return name == "VFOA" || name == "VFO" || name == "currVFO" || name == "Main";
}

// The whole text must be the number: "15000" gives 15000, while "15000Hz", "+15000", an empty text
// and a value too large for long long give nothing.
std::optional<long long> integerOfText(std::string_view text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Rounded to the range's step, the limits checked after rounding.
std::optional<TuningCommand> tuningCommandForSignal(FrequencyRange range, std::int64_t hertz) {
    const std::int64_t rounded = nearestStep(range, hertz);
    if (!limitsError(range, rounded).empty()) {
        return std::nullopt;
    }
    // The command carries the rounded value only. Callers store the hertz they were given, so a
    // client reads back what was sent and not the step the receiver is on.
    return tuningCommand(receiverDigits(range, rounded));
}

}  // namespace

// Two readings are tried in turn. "145500000" is settled by the integer one; "145500000.000000"
// stops that one at the '.', and the floating-point reading then takes the text from its
// beginning.
std::optional<std::int64_t> hertzOfText(std::string_view text) {
    // Far above any receiver, and within what llround can give (and a double holds exactly).
    constexpr std::int64_t kHighest = 1'000'000'000'000'000;
    // Whole Hz, as clients send them, without the floating-point reading: the same value.
    std::int64_t whole = 0;
    // The end must be tested as well as the error: for "1.455e8" the integer reading succeeds with
    // 1 and stops at the '.'. An integer too large for 64 bits also falls through, and the limit
    // below refuses it.
    if (const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
        error == std::errc() && end == text.data() + text.size()) {
        if (whole < 0 || whole > kHighest) {
            return std::nullopt;
        }
        return whole;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan" too. Comparisons with NaN are false, so without isfinite
    // it would pass both limits and reach llround, which has no defined result for it.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value < 0 || value > static_cast<double>(kHighest)) {
        return std::nullopt;
    }
    // Halves go away from zero: "100.5" becomes 101.
    return static_cast<std::int64_t>(std::llround(value));
}

ServeCore::ServeCore(FrequencyRange range) : range_(range) {}

// The command is worked out before any state changes, which is what lets false mean that nothing
// was set.
bool ServeCore::setAtStart(std::int64_t hertz) {
    const std::optional<TuningCommand> command = tuningCommandForSignal(range_, hertz);
    if (!command) {
        return false;
    }
    frequency_ = hertz;
    setBy(kAtStart);
    put(Kind::Tuning, *command, std::nullopt);
    return true;
}

void ServeCore::setAtStart(ReceiverMode mode) {
    mode_ = mode;
    setBy(kAtStart);
    put(Kind::Mode, modeCommand(mode), std::nullopt);
}

// The range check comes before takeOver(), so a refused page request leaves the scan running. An
// accepted one gets its reply later, from commandTaken(), failWaiting() or a replacement in put().
void ServeCore::setFrequency(ClientId client, std::int64_t hertz, std::string done,
                             std::string failed) {
    const std::optional<TuningCommand> command = tuningCommandForSignal(range_, hertz);
    if (!command) {
        // `failed` serves twice: at once for a frequency outside the range, or later if the link
        // fails while the command waits.
        reply(client, std::move(failed));
        return;
    }
    frequency_ = hertz;
    takeOver(client);
    setBy(client);
    put(Kind::Tuning, *command, Waiter{client, std::move(done), std::move(failed)});
}

// Any ReceiverMode yields a command, so unlike setFrequency() this has no refusal and always stops
// the scan.
void ServeCore::setMode(ClientId client, ReceiverMode mode, std::string done, std::string failed) {
    mode_ = mode;
    takeOver(client);
    setBy(client);
    put(Kind::Mode, modeCommand(mode), Waiter{client, std::move(done), std::move(failed)});
}

// Call this after the new frequency or mode is stored. The version rises even if the client and
// the value are the same as before, so it counts sets, not differences.
void ServeCore::setBy(ClientId client) {
    lastSetter_ = client;
    ++stateVersion_;
}

// The result only says whether the connection goes on. Both helpers below return true, so Quit
// alone gives false. `answer` queues a reply now; `wait` leaves it with the queued command.
bool ServeCore::handle(ClientId client, std::string_view line) {
    const RigctlRequest request = parseRigctlRequest(line);
    const std::vector<std::string>& args = request.arguments;
    const auto answer = [&](int code, const std::vector<RigctlValue>& values = {}) {
        reply(client, rigctlReply(request, code, values));
        return true;
    };
    // Both replies are formatted here, while the request is at hand; the queue keeps only the
    // finished texts and knows nothing of the protocol.
    const auto wait = [&](Kind kind, const ReceiverCommand& command) {
        put(kind, command,
            Waiter{client, rigctlReply(request, rigctl::kOk),
                   rigctlReply(request, rigctl::kIoError)});
        return true;
    };
    switch (request.command) {
        case RigctlCommand::Quit:
            return false;
        case RigctlCommand::Empty:
            return answer(rigctl::kInvalidParameter);
        case RigctlCommand::Unknown:
            return answer(rigctl::kNotAvailable);
        case RigctlCommand::SetFrequency: {
            const std::optional<std::int64_t> hertz =
                args.size() == 1 ? hertzOfText(args[0]) : std::nullopt;
            const std::optional<TuningCommand> command =
                hertz ? tuningCommandForSignal(range_, *hertz) : std::nullopt;
            // Wrong argument count, unreadable number and frequency outside the range all end
            // here, before the first assignment, so a refused request neither changes the state
            // nor stops the scan.
            if (!command) {
                return answer(rigctl::kInvalidParameter);
            }
            // Stored while the command still waits, so a get_freq arriving before the line is free
            // already answers the new value.
            frequency_ = *hertz;
            takeOver(client);
            setBy(client);
            return wait(Kind::Tuning, *command);
        }
        case RigctlCommand::GetFrequency:
            if (!frequency_) {
                return answer(rigctl::kNotAvailable);
            }
            return answer(rigctl::kOk, {{"Frequency", std::to_string(*frequency_)}});
        case RigctlCommand::SetMode: {
            // This must come before the mode lookup, which knows no mode named "?" and would
            // refuse it.
            if (args.size() == 1 && args[0] == "?") {
                return answer(rigctl::kOk, {{"", std::string(networkModeNames())}});
            }
            // Every count other than two gives "no change" here, also none or three, so the count
            // is tested again below. With two arguments, an unreadable passband gives nothing and
            // refuses the request.
            const std::optional<long long> passband =
                args.size() == 2 ? integerOfText(args[1]) : kPassbandNoChange;
            const std::optional<ReceiverMode> mode =
                (args.size() == 1 || args.size() == 2) && passband
                    ? receiverModeOf(args[0], *passband, mode_)
                    : std::nullopt;
            if (!mode) {
                return answer(rigctl::kInvalidParameter);
            }
            mode_ = *mode;
            takeOver(client);
            setBy(client);
            return wait(Kind::Mode, modeCommand(*mode));
        }
        case RigctlCommand::GetMode: {
            if (!mode_) {
                return answer(rigctl::kNotAvailable);
            }
            const NetworkMode& m = networkModeOf(*mode_);
            return answer(rigctl::kOk, {{"Mode", std::string(m.name)},
                                        {"Passband", std::to_string(m.passband)}});
        }
        case RigctlCommand::SetVfo:
            if (args.size() != 1) {
                return answer(rigctl::kInvalidParameter);
            }
            return answer(isTheVfo(args[0]) ? rigctl::kOk : rigctl::kNotAvailable);
        case RigctlCommand::GetVfo:
            return answer(rigctl::kOk, {{"VFO", "VFOA"}});
        case RigctlCommand::CheckVfo:
            // 0: requests carry no VFO argument.
            return answer(rigctl::kOk, {{"ChkVFO", "0"}});
        case RigctlCommand::SetVfoOption:
            if (args.size() != 1 || (args[0] != "0" && args[0] != "1")) {
                return answer(rigctl::kInvalidParameter);
            }
            return answer(args[0] == "0" ? rigctl::kOk : rigctl::kNotAvailable);
        case RigctlCommand::GetPowerStatus:
            return answer(rigctl::kOk, {{"Power Status", "1"}});
        case RigctlCommand::GetInfo:
            return answer(rigctl::kOk, {{"Info", "FRG-9600"}});
        case RigctlCommand::GetPtt:
            return answer(rigctl::kOk, {{"PTT", "0"}});
        case RigctlCommand::GetDcd:
            // Calling an empty std::function would throw, so a missing squelch is answered before
            // the call.
            if (!squelch_) {
                return answer(rigctl::kNotAvailable);
            }
            return answer(rigctl::kOk, {{"DCD", squelch_() ? "1" : "0"}});
        case RigctlCommand::Scan:
            // Tested before the arguments: without a scan even a malformed request gets "not
            // available", not "invalid parameter".
            if (scan_ == nullptr) {
                return answer(rigctl::kNotAvailable);
            }
            // The channel: 0, the scan's own channels from where it is.
            if (args.size() != 2 || args[1] != "0") {
                return answer(rigctl::kInvalidParameter);
            }
            if (args[0] == "STOP") {
                scan_->stop(nameOf(client));
                return answer(rigctl::kOk);
            }
            if (args[0] == "MEM" || args[0] == "VFO") {
                scan_->start();
                return answer(rigctl::kOk);
            }
            return answer(rigctl::kInvalidParameter);
    }
    return answer(rigctl::kNotAvailable);
}

void ServeCore::introduce(ClientId client, std::string name) {
    names_[client] = std::move(name);
}

// Only the reported state changes; no command is queued. Once a client's set has changed
// lastSetter_, the next step of a scan counts as a takeover and raises the version once more.
void ServeCore::scanTuned(const ScanChannel& channel) {
    frequency_ = channel.channel.hz;
    mode_ = channel.mode;
    if (lastSetter_ != kScan) {
        setBy(kScan);
    }
}

// Callers come here only after accepting the request, and before setBy(). The name passed to
// stop() tells who stopped the scan.
void ServeCore::takeOver(ClientId client) {
    if (scan_ != nullptr) {
        scan_->stop(nameOf(client));
    }
}

std::string ServeCore::nameOf(ClientId client) const {
    const auto it = names_.find(client);
    return it != names_.end() ? it->second : "client " + std::to_string(client);
}

// Keeps at most one entry of each kind. Say client 1 waits on tuning A and client 2 asks for B:
// client 1 gets its `done` reply, B takes A's place and client 2 waits on B. Had client 2 asked
// for A, both would wait on it.
void ServeCore::put(Kind kind, const ReceiverCommand& command, std::optional<Waiter> waiter) {
    auto same = std::find_if(waiting_.begin(), waiting_.end(),
                             [kind](const Waiting& w) { return w.kind == kind; });
    if (same == waiting_.end()) {
        same = waiting_.insert(waiting_.end(), {kind, command, {}});
    } else if (same->command != command) {
        // A replaced request is answered as done, not failed, since a later set has merely
        // overtaken it. Without this its client would stay in isWaiting() for ever.
        for (Waiter& w : same->waiters) {
            reply(w.client, std::move(w.done));
        }
        same->waiters.clear();
        // The entry keeps its place in the queue, so a stream of new frequencies cannot push
        // tuning behind a waiting mode command.
        same->command = command;
    }
    if (waiter) {
        same->waiters.push_back(std::move(*waiter));
    }
}

// This only looks: the command stays queued until commandTaken(). No request may be handled
// between the two calls, as one could replace the front entry and commandTaken() would then remove
// a command that was never sent.
std::optional<ReceiverCommand> ServeCore::nextCommand() const {
    if (waiting_.empty()) {
        return std::nullopt;
    }
    return waiting_.front().command;
}

void ServeCore::commandTaken() {
    if (waiting_.empty()) {
        return;
    }
    Waiting first = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    for (Waiter& w : first.waiters) {
        reply(w.client, std::move(w.done));
    }
}

bool ServeCore::isWaiting(ClientId client) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [client](const Waiting& w) {
        return std::any_of(w.waiters.begin(), w.waiters.end(),
                           [client](const Waiter& x) { return x.client == client; });
    });
}

// Waiters get their failure texts in queue order. These only join replies_, so takeReplies() must
// still be called to deliver them.
void ServeCore::failWaiting() {
    for (Waiting& w : waiting_) {
        for (Waiter& x : w.waiters) {
            reply(x.client, std::move(x.failed));
        }
    }
    waiting_.clear();
}

// The client's command stays queued without a waiter and still goes to the line. Replies not yet
// taken are removed too, so takeReplies() returns none for a client that has gone.
void ServeCore::forget(ClientId client) {
    names_.erase(client);
    for (Waiting& w : waiting_) {
        std::erase_if(w.waiters, [client](const Waiter& x) { return x.client == client; });
    }
    std::erase_if(replies_, [client](const ClientReply& r) { return r.client == client; });
}

std::vector<ClientReply> ServeCore::takeReplies() {
    return std::exchange(replies_, {});
}

void ServeCore::reply(ClientId client, std::string bytes) {
    replies_.push_back({client, std::move(bytes)});
}

}  // namespace frg
