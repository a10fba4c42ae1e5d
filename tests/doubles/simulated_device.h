#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "link/serial_device.h"

namespace frg {

// A serial device in memory, for tests. The test keeps the shared state and drives the
// far end's modem-status inputs; bytes leave the queue for `line` whenever `holdOutput` is off and,
// unless the line was configured with Handshake::None, both are asserted.
//
// Without a clock every byte leaves at once, as on a pseudo-terminal (no line time). With
// `clock` set, the line model: one byte at a time goes from the queue into the controller and
// leaves the line 11 bit times later (ReceiverLink::kByteTime), back to back while bytes
// wait; a byte in the controller still goes out while the queue is held back, and the count
// (queuedOutput) holds only the bytes behind it, as a UART's driver counts.
class SimulatedDevice final : public SerialDevice {
  public:
    struct State {
        bool dsr = true;
        bool cts = true;
        bool dcd = false;
        bool ri = false;
        bool hasLines = true;  // false: a device without modem-status lines
        bool holdOutput = false;
        bool failWrites = false;   // the device has gone: writes fail with "Device I/O error"
        bool failLooks = false;    // the same for looks at the modem-control inputs
        bool refuseWrites = false;  // the driver has no room: writes take nothing
        bool failOutputs = false;  // the same for setting DTR and RTS
        bool dtr = false;
        bool rts = false;
        bool open = false;
        Handshake handshake = Handshake::Hardware;  // as the line was last configured
        std::vector<std::string> events;            // what the link did to the device, in order
        std::deque<std::uint8_t> queued;
        std::vector<std::uint8_t> line;  // bytes that have left, in order
        std::size_t received = 0;        // bytes from the far end not yet dropped
        std::function<void()> onLook;    // runs whenever the link looks at the inputs
        const Clock* clock = nullptr;    // the line model's clock
        std::vector<Clock::TimePoint> leftAt;  // with the line model: when each byte left
        std::optional<std::uint8_t> inController;
        Clock::TimePoint controllerDoneAt{};
        std::size_t writes = 0;  // calls of write that took bytes
        // With the line model: when DTR and RTS were last dropped.
        std::optional<Clock::TimePoint> outputsDroppedAt;
    };

    SimulatedDevice(std::shared_ptr<State> state, std::string path);
    ~SimulatedDevice() override;

    void setOutputs(bool dtr, bool rts) override;
    ModemInputs inputs() override;
    void configureLine(Handshake handshake) override;
    void discardInput() override;
    void dropReceived() override;
    int receiveDescriptor() const override { return -1; }
    void discardOutput() override;
    std::size_t queuedOutput() override;
    std::size_t write(std::span<const std::uint8_t> bytes) override;
    bool hasLineTime() const override { return state_->clock != nullptr; }

  private:
    void transmit();
    [[noreturn]] void fail() const;
    std::shared_ptr<State> state_;
    std::string path_;
};

// An opener that hands out SimulatedDevices sharing `state` and records each path asked for.
// Their failures name the path and EIO, as a device's do.
DeviceOpener simulatedOpener(std::shared_ptr<SimulatedDevice::State> state,
                             std::shared_ptr<std::vector<std::string>> pathsOpened = nullptr);

}  // namespace frg
