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
void dropDevice(std::unique_ptr<SerialDevice>& device) noexcept {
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
        dropDevice(device);
        // The device's failures and this wait's own are told here where they happened; one of
        // the observer's (the console's) keeps its own.
        if (f.location().empty()) {
            throw f.reportedBy("openLink", path_, port_);
        }
        throw;
    } catch (...) {
        dropDevice(device);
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
        lineFreeAt_ = std::max(lineFreeAt_, clock_.now() + lineTime(queued + 1));
    }
    return queued;
}

void ReceiverLink::noteWritten(std::size_t bytes) {
    lineFreeAt_ = std::max(lineFreeAt_, clock_.now()) + lineTime(bytes);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(bytes));
}

void ReceiverLink::failSending(const Failure& failure) {
    held_.clear();
    missingSince_.reset();
    refusedSince_.reset();
    roomWanted_ = 0;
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

bool ReceiverLink::hasRoomFor(std::size_t bytes) {
    if (!isOpen()) {
        throw Failure(message::kIllegalFunctionCall, "writeByte");
    }
    const std::size_t queued = held_.size() + lookAtQueue();
    room_ = queued < kQueueBytes ? kQueueBytes - queued : 0;
    if (bytes <= room_) {
        roomWanted_ = 0;
        if (held_.empty()) {
            due_.reset();
        }
        return true;
    }
    const Clock::TimePoint now = clock_.now();
    if (roomWanted_ == 0 || queued != roomCount_) {
        roomCount_ = queued;
        roomMovedAt_ = now;
    }
    roomWanted_ = bytes;
    const Clock::TimePoint roomExpected = now + lineTime(bytes - room_);
    due_ = due_ ? std::min(*due_, roomExpected) : roomExpected;
    return false;
}

void ReceiverLink::handOver(const ReceiverCommand& command) {
    take(command);
}

void ReceiverLink::take(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) {
        throw Failure(message::kIllegalFunctionCall, "writeByte");
    }
    if (bytes.size() > room_ && !hasRoomFor(bytes.size())) {
        throw Failure(message::kIllegalFunctionCall, "writeByte");
    }
    room_ -= bytes.size();
    held_.insert(held_.end(), bytes.begin(), bytes.end());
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
    if (held_.empty() && roomWanted_ == 0) {
        return;
    }
    const Clock::TimePoint now = clock_.now();
    // Whether the handshake is there now, looked at once for this pump at most.
    std::optional<bool> handshakeThere;
    bool lines = true;  // whether the device has modem-status lines to look at
    const auto lookAtHandshake = [&] {
        device_->dropReceived();
        if (handshake_ == Handshake::None) {
            return true;
        }
        const ModemInputs in = device_->inputs();
        lines = in.hasLines;
        if (in.dsr && in.cts) {
            missingSince_.reset();
            return true;
        }
        if (!missingSince_) {
            missingSince_ = now;
        } else if (now - *missingSince_ >= kByteWait) {
            throw Failure(message::kDeviceTimeout, "");
        }
        return false;
    };
    const auto dueBy = [&](Clock::TimePoint at) { due_ = due_ ? std::min(*due_, at) : at; };

    if (handshake_ == Handshake::None) {
        handshakeThere = lookAtHandshake();
        if (!held_.empty()) {
            const std::size_t written = device_->write(held_);
            noteWritten(written);
        }
    } else {
        while (!held_.empty()) {
            handshakeThere = lookAtHandshake();
            if (!*handshakeThere) {
                break;
            }
            // A device without modem-status lines has nothing to wait for between bytes.
            const std::size_t written = device_->write({held_.data(), lines ? 1 : held_.size()});
            if (written == 0) {
                break;
            }
            noteWritten(written);
        }
    }
    if (!held_.empty() && handshakeThere != false) {
        // The device took nothing more: its queue is full as far as the link can tell.
        if (!refusedSince_) {
            refusedSince_ = now;
        } else if (now - *refusedSince_ >= kByteWait) {
            throw Failure(message::kDeviceTimeout, "");
        }
    } else {
        refusedSince_.reset();
    }
    if (!held_.empty()) {
        dueBy(now + (handshakeThere == false ? kLineLookStep : kRefusedStep));
    }

    if (roomWanted_ > 0) {
        // writeByte's wait for room: the handshake wait, and a queue that has to move.
        if (!handshakeThere) {
            handshakeThere = lookAtHandshake();
        }
        const std::size_t queued = held_.size() + lookAtQueue();
        if (queued + roomWanted_ <= kQueueBytes) {
            // Room: the wait is over; whoever waits finds out at its next hasRoomFor.
            roomWanted_ = 0;
            return;
        }
        if (queued != roomCount_) {
            roomCount_ = queued;
            roomMovedAt_ = now;
        } else if (now - roomMovedAt_ >= kByteWait) {
            throw Failure(message::kDeviceTimeout, "");
        }
        dueBy(now + lineTime(queued + roomWanted_ - kQueueBytes));
        dueBy(roomMovedAt_ + kByteWait);
        if (handshakeThere == false) {
            dueBy(now + kLineLookStep);
        }
    }
}

std::optional<Clock::TimePoint> ReceiverLink::pumpDeadline() const {
    return isOpen() ? due_ : std::nullopt;
}

std::size_t ReceiverLink::bytesBehind() {
    return isOpen() ? held_.size() + lookAtQueue() : 0;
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
    take(bytes);
    while (!held_.empty()) {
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
    try {
        // What the link still holds goes first, each byte after its handshake wait.
        Clock::TimePoint movedAt = clock_.now();
        while (!held_.empty()) {
            if (!awaitHandshake(kByteWait, Waiting::Closing)) {
                break;
            }
            const std::size_t batch = handshake_ == Handshake::None ? held_.size() : 1;
            const std::size_t written = device_->write({held_.data(), batch});
            if (written > 0) {
                noteWritten(written);
                movedAt = clock_.now();
            } else if (clock_.now() - movedAt >= kByteWait) {
                break;
            } else {
                clock_.sleepFor(kRefusedStep);
            }
        }
        bool drained = held_.empty();
        held_.clear();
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
        } else if (device_->hasLineTime() && lineFreeAt_ > clock_.now()) {
            // The last bytes leave from the controller itself, which counts nothing.
            clock_.sleepFor(millisecondsUntil(lineFreeAt_, clock_.now(), Milliseconds(0)));
        }
    } catch (...) {
        // The device went away while closing: there is nothing left to drain.
    }
    held_.clear();
    roomWanted_ = 0;
    missingSince_.reset();
    refusedSince_.reset();
    due_.reset();
    dropDevice(device_);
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
