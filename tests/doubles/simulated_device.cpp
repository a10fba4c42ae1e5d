#include "doubles/simulated_device.h"

#include <cerrno>
#include <utility>

#include "base/failure.h"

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
    state_->dtr = dtr;
    state_->rts = rts;
    state_->events.push_back(std::string("DTR ") + (dtr ? "on" : "off") + ", RTS " +
                             (rts ? "on" : "off"));
}

ModemInputs SimulatedDevice::inputs() {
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
    state_->queued.clear();
    state_->events.emplace_back("discard output");
}

std::size_t SimulatedDevice::queuedOutput() {
    transmit();
    return state_->queued.size();
}

bool SimulatedDevice::tryWrite(std::uint8_t byte) {
    if (state_->failWrites) {
        fail();
    }
    state_->queued.push_back(byte);
    transmit();
    return true;
}

void SimulatedDevice::transmit() {
    const bool gated = state_->handshake == Handshake::Hardware;
    if (state_->holdOutput || (gated && (!state_->dsr || !state_->cts))) {
        return;
    }
    state_->line.insert(state_->line.end(), state_->queued.begin(), state_->queued.end());
    state_->queued.clear();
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
