// The receiver link: opening and closing a port, the transmit queue passed on byte by byte under
// the handshake, the waits for room and for the line, the failures named by their operation.
#include "link/receiver_link.h"

#include <algorithm>
#include <utility>

#include "base/failure.h"
#include "base/signals.h"

namespace frg {
namespace {

// How often the modem-control inputs are looked at while waiting for them.
constexpr Milliseconds kLineLookStep{10};
// How soon a device that took nothing is offered the bytes again: about one byte's time.
constexpr Milliseconds kRefusedStep{2};
// The longest sleep between two looks at a draining queue while closing.
constexpr Milliseconds kDrainLookStep{100};

// The whole milliseconds from `now` to `then`, rounded up, at least `least`.
Milliseconds millisecondsUntil(Clock::TimePoint then, Clock::TimePoint now, Milliseconds least) {
    const auto left = std::chrono::ceil<Milliseconds>(then - now);
    return std::max(left, least);
}

// The seconds from `elapsed` to `limit`, rounded up; 0 once the limit is reached.
int wholeSecondsLeft(Clock::TimePoint::duration elapsed, Milliseconds limit) {
    const auto left = limit - elapsed;
    if (left <= Clock::TimePoint::duration::zero()) {
        return 0;
    }
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

// Releases a device quietly on the way out of a failed open.
void releaseDevice(std::unique_ptr<SerialDevice>& device) noexcept {
    if (!device) {
        return;
    }
    try {
        device->setOutputs(false, false);
    } catch (...) {
    }
    device.reset();
}

}  // namespace

PortPaths portPathsFromEnvironment(const EnvironmentLookup& lookup) {
    PortPaths paths;
    if (const char* com1 = lookup("FRG9600_COM1"); com1 != nullptr && *com1 != '\0') {
        paths.com1 = com1;
    }
    if (const char* com2 = lookup("FRG9600_COM2"); com2 != nullptr && *com2 != '\0') {
        paths.com2 = com2;
    }
    return paths;
}

std::string portSpecification(int port) {
    return "COM" + std::to_string(port) + ":4800,N,8,2";
}

std::optional<int> portOfSpecification(std::string_view specification) {
    for (int port : {1, 2}) {
        if (specification == portSpecification(port)) {
            return port;
        }
    }
    return std::nullopt;
}

ReceiverLink::ReceiverLink(Clock& clock, DeviceOpener opener, PortPaths paths, Handshake handshake)
    : clock_(clock), opener_(std::move(opener)), paths_(std::move(paths)), handshake_(handshake) {}

ReceiverLink::~ReceiverLink() {
    closeLink();
}

void ReceiverLink::openLink(std::string_view specification, const OpenWaitObserver& waiting) {
    if (isOpen()) {
        throw Failure(message::kIllegalFunctionCall, "openLink");
    }
    const std::optional<int> port = portOfSpecification(specification);
    if (!port) {
        throw Failure(message::kBadFileName, "openLink");
    }
    path_ = *port == 1 ? paths_.com1 : paths_.com2;
    port_ = "COM" + std::to_string(*port);
    std::unique_ptr<SerialDevice> device;
    try {
        device = opener_(path_);
        device->setOutputs(true, false);
        device->configureLine(handshake_);
        device->discardInput();
        device->setOutputs(true, true);
        const Clock::TimePoint start = clock_.now();
        for (;;) {
            device->dropReceived();
            if (handshake_ == Handshake::None || device->inputs().dsr) {
                break;
            }
            const int seconds = wholeSecondsLeft(clock_.now() - start, kOpenWait);
            if (waiting) {
                waiting(OpenWait{path_, *port, seconds});
            }
            if (seconds == 0) {
                throw Failure(message::kDeviceTimeout, "");
            }
            throwIfStopRequested();
            clock_.sleepFor(kLineLookStep);
        }
    } catch (const Failure& f) {
        releaseDevice(device);
        // The device's failures and this wait's own are told here where they happened; one of
        // the observer's (the console's) keeps its own.
        if (f.location().empty()) {
            throw f.reportedBy("openLink", path_, port_);
        }
        throw;
    } catch (...) {
        releaseDevice(device);
        throw;
    }
    device_ = std::move(device);
}

bool ReceiverLink::awaitHandshake(Milliseconds limit, Waiting how) {
    device_->dropReceived();
    if (handshake_ == Handshake::None) {
        return true;
    }
    std::optional<Clock::TimePoint> missingSince;
    for (;;) {
        const ModemInputs in = device_->inputs();
        if (in.dsr && in.cts) {
            return true;
        }
        if (!missingSince) {
            missingSince = clock_.now();
        } else if (clock_.now() - *missingSince >= limit) {
            return false;
        }
        if (how == Waiting::Interruptible) {
            throwIfStopRequested();
        }
        clock_.sleepFor(kLineLookStep);
        device_->dropReceived();
    }
}

std::size_t ReceiverLink::lookAtQueue() {
    const std::size_t queued = device_->queuedOutput();
    if (queued > 0) {
        // Held back or not, those bytes and the one in the controller are still to go.
        queue_.lineFreeAt = std::max(queue_.lineFreeAt, clock_.now() + lineTime(queued + 1));
    }
    return queued;
}

void ReceiverLink::noteWritten(std::size_t bytes) {
    queue_.lineFreeAt = std::max(queue_.lineFreeAt, clock_.now()) + lineTime(bytes);
    queue_.held.erase(queue_.held.begin(),
                      queue_.held.begin() + static_cast<std::ptrdiff_t>(bytes));
}

void ReceiverLink::failSending(const Failure& failure) {
    queue_.held.clear();
    stalls_ = {};
    roomWait_.wanted = 0;
    due_.reset();
    throw failure.reportedBy("writeByte", path_, port_);
}

ModemInputs ReceiverLink::modemInputs() {
    if (!isOpen()) {
        throw Failure(message::kIllegalFunctionCall, "modemInputs");
    }
    try {
        return device_->inputs();
    } catch (const Failure& f) {
        throw f.reportedBy("modemInputs", path_, port_);
    }
}

ModemLineWatch* ReceiverLink::watchModemInput(ModemLine line) {
    watch_.reset();
    if (isOpen()) {
        watch_ = device_->watchInput(line);
    }
    return watch_.get();
}

bool ReceiverLink::hasRoomFor(std::size_t bytes) {
    if (!isOpen()) {
        throw Failure(message::kIllegalFunctionCall, "writeByte");
    }
    const std::size_t queued = queue_.held.size() + lookAtQueue();
    queue_.room = queued < kQueueBytes ? kQueueBytes - queued : 0;
    if (bytes <= queue_.room) {
        roomWait_.wanted = 0;
        if (queue_.held.empty()) {
            due_.reset();
        }
        return true;
    }
    const Clock::TimePoint now = clock_.now();
    if (roomWait_.wanted == 0 || queued != roomWait_.count) {
        roomWait_.count = queued;
        roomWait_.movedAt = now;
    }
    roomWait_.wanted = bytes;
    const Clock::TimePoint roomExpected = now + lineTime(bytes - queue_.room);
    due_ = due_ ? std::min(*due_, roomExpected) : roomExpected;
    return false;
}

void ReceiverLink::handOver(const ReceiverCommand& command) {
    enqueue(command);
}

void ReceiverLink::enqueue(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) {
        throw Failure(message::kIllegalFunctionCall, "writeByte");
    }
    if (bytes.size() > queue_.room && !hasRoomFor(bytes.size())) {
        throw Failure(message::kIllegalFunctionCall, "writeByte");
    }
    queue_.room -= bytes.size();
    queue_.held.insert(queue_.held.end(), bytes.begin(), bytes.end());
    pump();
}

void ReceiverLink::pump() {
    if (!isOpen()) {
        return;
    }
    try {
        passOn();
    } catch (const Failure& f) {
        failSending(f);
    }
}

void ReceiverLink::passOn() {
    due_.reset();
    if (queue_.held.empty() && roomWait_.wanted == 0) {
        return;
    }
    const Clock::TimePoint now = clock_.now();
    // Whether the handshake is there now, looked at once for this pump at most.
    std::optional<bool> handshakeThere;
    bool lines = true;  // whether the device has modem-status lines to look at
    // What the far end sent is dropped once a pump: before each look at the handshake where
    // the device has modem-status lines (see SerialDevice::dropReceived), otherwise after the
    // writes, which keeps the way from a hand-over to the line short.
    bool dropped = false;
    const auto lookAtHandshake = [&] {
        if (handshake_ == Handshake::None) {
            return true;
        }
        if (linesSeen_) {
            device_->dropReceived();
            dropped = true;
        }
        const ModemInputs in = device_->inputs();
        lines = in.hasLines;
        linesSeen_ = in.hasLines;
        if (in.dsr && in.cts) {
            stalls_.handshakeMissing.reset();
            return true;
        }
        if (!stalls_.handshakeMissing) {
            stalls_.handshakeMissing = now;
        } else if (now - *stalls_.handshakeMissing >= kByteWait) {
            throw Failure(message::kDeviceTimeout, "");
        }
        return false;
    };
    const auto dueBy = [&](Clock::TimePoint at) { due_ = due_ ? std::min(*due_, at) : at; };

    if (handshake_ == Handshake::None) {
        handshakeThere = lookAtHandshake();
        if (!queue_.held.empty()) {
            const std::size_t written = device_->write(queue_.held);
            noteWritten(written);
        }
    } else {
        while (!queue_.held.empty()) {
            handshakeThere = lookAtHandshake();
            if (!*handshakeThere) {
                break;
            }
            // A device without modem-status lines has nothing to wait for between bytes.
            const std::size_t written =
                device_->write({queue_.held.data(), lines ? 1 : queue_.held.size()});
            if (written == 0) {
                break;
            }
            noteWritten(written);
        }
    }
    if (!dropped) {
        device_->dropReceived();
    }
    if (!queue_.held.empty() && handshakeThere != false) {
        // The device took nothing more: its queue is full as far as the link can tell.
        if (!stalls_.deviceRefusing) {
            stalls_.deviceRefusing = now;
        } else if (now - *stalls_.deviceRefusing >= kByteWait) {
            throw Failure(message::kDeviceTimeout, "");
        }
    } else {
        stalls_.deviceRefusing.reset();
    }
    if (!queue_.held.empty()) {
        dueBy(now + (handshakeThere == false ? kLineLookStep : kRefusedStep));
    }

    if (roomWait_.wanted > 0) {
        // writeByte's wait for room: the handshake wait, and a queue that has to move.
        if (!handshakeThere) {
            handshakeThere = lookAtHandshake();
        }
        const std::size_t queued = queue_.held.size() + lookAtQueue();
        if (queued + roomWait_.wanted <= kQueueBytes) {
            // Room: the wait is over; whoever waits finds out at its next hasRoomFor.
            roomWait_.wanted = 0;
            return;
        }
        if (queued != roomWait_.count) {
            roomWait_.count = queued;
            roomWait_.movedAt = now;
        } else if (now - roomWait_.movedAt >= kByteWait) {
            throw Failure(message::kDeviceTimeout, "");
        }
        dueBy(now + lineTime(queued + roomWait_.wanted - kQueueBytes));
        dueBy(roomWait_.movedAt + kByteWait);
        if (handshakeThere == false) {
            dueBy(now + kLineLookStep);
        }
    }
}

std::optional<Clock::TimePoint> ReceiverLink::pumpDeadline() const {
    return isOpen() ? due_ : std::nullopt;
}

std::size_t ReceiverLink::bytesBehind() {
    return isOpen() ? queue_.held.size() + lookAtQueue() : 0;
}

void ReceiverLink::sleepUntilDue() {
    throwIfStopRequested();
    const std::optional<Clock::TimePoint> due = pumpDeadline();
    const Clock::TimePoint now = clock_.now();
    clock_.sleepFor(due ? millisecondsUntil(*due, now, Milliseconds(1)) : kLineLookStep);
}

void ReceiverLink::send(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) {
        throw Failure(message::kIllegalFunctionCall, "writeByte");
    }
    while (!hasRoomFor(bytes.size())) {
        sleepUntilDue();
        pump();
    }
    enqueue(bytes);
    while (!queue_.held.empty()) {
        sleepUntilDue();
        pump();
    }
}

void ReceiverLink::writeByte(std::uint8_t byte) {
    send({&byte, 1});
}

void ReceiverLink::sendCommand(const ReceiverCommand& command) {
    send(command);
}

void ReceiverLink::sendModeCommand(ReceiverMode mode) {
    sendCommand(modeCommand(mode));
}

void ReceiverLink::sendTuningCommand(std::string_view digits) {
    sendCommand(tuningCommand(digits));
}

void ReceiverLink::closeLink() noexcept {
    if (!isOpen()) {
        return;
    }
    watch_.reset();
    try {
        // What the link still holds goes first, each byte after its handshake wait.
        Clock::TimePoint movedAt = clock_.now();
        while (!queue_.held.empty()) {
            if (!awaitHandshake(kByteWait, Waiting::Closing)) {
                break;
            }
            const std::size_t batch = handshake_ == Handshake::None ? queue_.held.size() : 1;
            const std::size_t written = device_->write({queue_.held.data(), batch});
            if (written > 0) {
                noteWritten(written);
                movedAt = clock_.now();
            } else if (clock_.now() - movedAt >= kByteWait) {
                break;
            } else {
                clock_.sleepFor(kRefusedStep);
            }
        }
        bool drained = queue_.held.empty();
        queue_.held.clear();
        // Then the device's queue, for as long as it keeps moving.
        std::size_t lastQueued = 0;
        movedAt = clock_.now();
        for (std::size_t queued = drained ? lookAtQueue() : 0; queued > 0; queued = lookAtQueue()) {
            if (queued != lastQueued) {
                lastQueued = queued;
                movedAt = clock_.now();
            }
            if (!awaitHandshake(kByteWait, Waiting::Closing) ||
                clock_.now() - movedAt >= kByteWait) {
                drained = false;
                break;
            }
            clock_.sleepFor(std::min(
                kDrainLookStep,
                millisecondsUntil(clock_.now() + lineTime(queued), clock_.now(), Milliseconds(1))));
        }
        if (!drained) {
            device_->discardOutput();
        } else if (device_->hasLineTime() && queue_.lineFreeAt > clock_.now()) {
            // The last bytes leave from the controller itself, which counts nothing.
            clock_.sleepFor(millisecondsUntil(queue_.lineFreeAt, clock_.now(), Milliseconds(0)));
        }
    } catch (...) {
        // The device went away while closing: there is nothing left to drain.
    }
    queue_.held.clear();
    roomWait_.wanted = 0;
    stalls_ = {};
    due_.reset();
    releaseDevice(device_);
}

int ReceiverLink::waitDescriptor() const {
    return isOpen() ? device_->receiveDescriptor() : -1;
}

void ReceiverLink::onReadable() noexcept {
    if (isOpen()) {
        device_->dropReceived();
    }
}

void ReceiverLink::checkHangUp() {
    if (!isOpen()) {
        return;
    }
    try {
        device_->checkHangUp();
    } catch (const Failure& f) {
        throw f.reportedBy("readByte", path_, port_);
    }
}

}  // namespace frg
