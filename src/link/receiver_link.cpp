#include "link/receiver_link.h"

#include <utility>

#include "base/failure.h"
#include "base/signals.h"

namespace frg {
namespace {

// How often the modem-control inputs are looked at while waiting for them.
constexpr Milliseconds kLineLookStep{10};
// How often a full queue is looked at; one byte takes about 2.29 ms at 4800 baud.
constexpr Milliseconds kQueueLookStep{2};
// Time for the bytes already in the serial controller to leave before DTR and RTS drop.
constexpr Milliseconds kLastBytePause{50};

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

std::optional<int> portOfSpecification(std::string_view specification) {
    if (specification == "COM1:4800,N,8,2") {
        return 1;
    }
    if (specification == "COM2:4800,N,8,2") {
        return 2;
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
        int toldSeconds = -1;
        for (;;) {
            device->dropReceived();
            if (handshake_ == Handshake::None || device->inputs().dsr) {
                break;
            }
            const int seconds = wholeSecondsLeft(clock_.now() - start, kOpenWait);
            if (waiting && seconds != toldSeconds) {
                toldSeconds = seconds;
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

void ReceiverLink::writeByte(std::uint8_t byte) {
    if (!isOpen()) {
        throw Failure(message::kIllegalFunctionCall, "writeByte");
    }
    try {
        handOver(byte);
    } catch (const Failure& f) {
        throw f.reportedBy("writeByte", path_, port_);
    }
}

void ReceiverLink::handOver(std::uint8_t byte) {
    std::size_t lastQueued = 0;
    Clock::TimePoint movedAt = clock_.now();
    for (bool first = true;; first = false) {
        if (!awaitHandshake(kByteWait, Waiting::Interruptible)) {
            throw Failure(message::kDeviceTimeout, "");
        }
        const std::size_t queued = device_->queuedOutput();
        if (queued < kQueueBytes && device_->tryWrite(byte)) {
            return;
        }
        // The queue is full (or the driver has no room): wait for it to move.
        if (first || queued != lastQueued) {
            lastQueued = queued;
            movedAt = clock_.now();
        } else if (clock_.now() - movedAt >= kByteWait) {
            throw Failure(message::kDeviceTimeout, "");
        }
        throwIfStopRequested();
        clock_.sleepFor(kQueueLookStep);
    }
}

void ReceiverLink::sendCommand(const ReceiverCommand& command) {
    for (std::uint8_t byte : command) {
        writeByte(byte);
    }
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
        bool drained = true;
        std::size_t lastQueued = 0;
        Clock::TimePoint movedAt = clock_.now();
        for (std::size_t queued = device_->queuedOutput(); queued > 0;
             queued = device_->queuedOutput()) {
            if (queued != lastQueued) {
                lastQueued = queued;
                movedAt = clock_.now();
            }
            if (!awaitHandshake(kByteWait, Waiting::Closing) ||
                clock_.now() - movedAt >= kByteWait) {
                drained = false;
                break;
            }
            clock_.sleepFor(kQueueLookStep);
        }
        if (drained) {
            clock_.sleepFor(kLastBytePause);
        } else {
            device_->discardOutput();
        }
    } catch (...) {
        // The device went away while closing: there is nothing left to drain.
    }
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

}  // namespace frg
