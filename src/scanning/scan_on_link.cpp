#include "scanning/scan_on_link.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>

#include "base/signals.h"

namespace frg {
namespace {

// "DCD" for dcd, as the line is named in messages.
std::string lineName(SquelchLine line) {
    std::string name = squelchLineName(line);
    for (char& c : name) {
        c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

}  // namespace

void LinkForScan::send(const ReceiverCommand& command) {
    while (!link_.hasRoomFor(command.size())) {
        link_.pump();
        clock_.sleepFor(Milliseconds(2));
        throwIfStopRequested();
    }
    link_.handOver(command);
}

std::optional<Clock::TimePoint> LinkForScan::lineFreeAt() {
    if (!link_.allPassed()) {
        return std::nullopt;
    }
    // Until the line time has passed the link's own reckoning (the write plus the line
    // time) is the best there is: a look at the driver's count just after the write would
    // count a byte in the controller that is not there yet. Once it has passed, one look
    // at the count moves lineFreeAt later where the line was held back (CTS).
    if (clock_.now() >= link_.lineFreeAt()) {
        link_.bytesBehind();
    }
    return link_.lineFreeAt();
}

SquelchWatch::SquelchWatch(ModemLineWatch* watch, SquelchLine line,
                           std::function<void(std::string)> tell)
    : watch_(watch), line_(line), tell_(std::move(tell)) {
    say(watch_ != nullptr
            ? "waits for " + lineName(line_) + " to change"
            : "samples " + lineName(line_) + " every 5 ms: the device cannot wait for a change");
}

void SquelchWatch::onReadable() {
    if (watch_ != nullptr && !watch_->takeChanges()) {
        watch_ = nullptr;
        say("samples " + lineName(line_) + " every 5 ms from now on: the wait for a change failed");
    }
}

void SquelchWatch::say(const std::string& what) const {
    if (tell_) {
        tell_("frg9600: the squelch: the scan " + what + "\n");
    }
}

ModemLine modemLineOf(SquelchLine line) {
    switch (line) {
        case SquelchLine::Cts:
            return ModemLine::Cts;
        case SquelchLine::Dsr:
            return ModemLine::Dsr;
        case SquelchLine::Ri:
            return ModemLine::Ri;
        case SquelchLine::Dcd:
        case SquelchLine::None:
            break;
    }
    return ModemLine::Dcd;
}

Timestamp wallClockTimestamp(const Clock& clock) {
    return [&clock](Clock::TimePoint at) {
        const auto wall =
            std::chrono::system_clock::now() -
            std::chrono::duration_cast<std::chrono::system_clock::duration>(clock.now() - at);
        const std::time_t seconds = std::chrono::system_clock::to_time_t(wall);
        std::tm local{};
        localtime_r(&seconds, &local);
        char time[32];
        char offset[8];
        std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S", &local);
        std::strftime(offset, sizeof offset, "%z", &local);
        // strftime's "+0100" as ISO 8601's extended "+01:00".
        char text[48];
        std::snprintf(text, sizeof text, "%s%.3s:%.2s", time, offset, offset + 3);
        return std::string(text);
    };
}

}  // namespace frg
