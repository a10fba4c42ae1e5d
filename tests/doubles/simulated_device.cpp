/*
 * Models a serial port in memory: written bytes enter a queue and move on to a record of the line
 * as the handshake, the hold flag and the clock allow. Nothing runs in the background; transmit()
 * catches up with the clock when outputs are set, inputs are looked at, or output is written,
 * counted or discarded. A test that advances the clock therefore sees bytes leave only after one
 * of those calls. All but the path lives in the shared State, which the test changes directly to
 * steer levels and failures.
 */
#include "doubles/simulated_device.h"

#include <cerrno>
#include <utility>

#include "base/failure.h"
#include "link/receiver_link.h"

namespace frg {

SimulatedDevice::SimulatedDevice(std::shared_ptr<State> state, std::string path)
    : state_(std::move(state)), path_(std::move(path)) {
    state_->open = true;
    state_->events.emplace_back("open");
}

SimulatedDevice::~SimulatedDevice() {
    state_->open = false;
    state_->events.emplace_back("release");
}

void SimulatedDevice::setOutputs(bool dtr, bool rts) {
    if (state_->failOutputs) {
        fail();
    }
    transmit();
    if (state_->clock != nullptr && !dtr && !rts) {
        state_->outputsDroppedAt = state_->clock->now();
    }
    state_->dtr = dtr;
    state_->rts = rts;
    state_->events.push_back(std::string("DTR ") + (dtr ? "on" : "off") + ", RTS " +
                             (rts ? "on" : "off"));
}

ModemInputs SimulatedDevice::inputs() {
    // The hook runs before the failure check and before the levels are read, so it can change
    // either for this very look.
    if (state_->onLook) {
        state_->onLook();
    }
    if (state_->failLooks) {
        fail();
    }
    transmit();
    if (!state_->hasLines) {
        return {.hasLines = false};
    }
    return {state_->dsr, state_->cts, state_->dcd, state_->ri};
}

void SimulatedDevice::configureLine(Handshake handshake) {
    state_->handshake = handshake;
    state_->events.emplace_back(handshake == Handshake::None ? "configure without handshake"
                                                             : "configure");
}

void SimulatedDevice::discardInput() {
    state_->events.emplace_back("discard input");
}

void SimulatedDevice::dropReceived() {
    state_->received = 0;
}

void SimulatedDevice::discardOutput() {
    transmit();
    state_->queued.clear();
    state_->events.emplace_back("discard output");
}

std::size_t SimulatedDevice::queuedOutput() {
    transmit();
    return state_->queued.size();
}

std::size_t SimulatedDevice::write(std::span<const std::uint8_t> bytes) {
    if (state_->failWrites) {
        fail();
    }
    if (state_->refuseWrites) {
        return 0;
    }
    // Settles the past before the new bytes join the queue. Without this, a byte written at time
    // 10 to a controller that fell idle at time 5 would be timed as if it had started at 5.
    transmit();
    state_->queued.insert(state_->queued.end(), bytes.begin(), bytes.end());
    if (!bytes.empty()) {
        ++state_->writes;
    }
    transmit();
    return bytes.size();
}

void SimulatedDevice::transmit() {
    State& s = *state_;
    const bool gated = s.handshake == Handshake::Hardware;
    const bool held = s.holdOutput || (gated && (!s.dsr || !s.cts));
    if (s.clock == nullptr) {
        if (!held) {
            s.line.insert(s.line.end(), s.queued.begin(), s.queued.end());
            s.queued.clear();
        }
        return;
    }
    const Clock::TimePoint now = s.clock->now();
    // The controller sends back to back from the moment it is first found with work: a byte
    // queued while it was idle starts now.
    Clock::TimePoint freeAt = now;
    // Each turn finishes a byte whose time is up and starts the next from that moment, not from
    // now. With three bytes written at time 0, a byte time of T and no hold, a look at 2.5T finds
    // two gone, stamped T and 2T, and the third in the controller until 3T.
    for (;;) {
        if (s.inController) {
            if (s.controllerDoneAt > now) {
                return;
            }
            s.line.push_back(*s.inController);
            s.leftAt.push_back(s.controllerDoneAt);
            s.inController.reset();
            freeAt = s.controllerDoneAt;
        }
        if (s.queued.empty() || held) {
            return;
        }
        s.inController = s.queued.front();
        s.queued.pop_front();
        s.controllerDoneAt = freeAt + ReceiverLink::kByteTime;
    }
}

void SimulatedDevice::fail() const {
    throw Failure(message::kDeviceIoError, "", path_, EIO);
}

DeviceOpener simulatedOpener(std::shared_ptr<SimulatedDevice::State> state,
                             std::shared_ptr<std::vector<std::string>> pathsOpened) {
    return [state = std::move(state), pathsOpened = std::move(pathsOpened)](
               const std::string& path) -> std::unique_ptr<SerialDevice> {
        if (pathsOpened) {
            pathsOpened->push_back(path);
        }
        return std::make_unique<SimulatedDevice>(state, path);
    };
}

}  // namespace frg
