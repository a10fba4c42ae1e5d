#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/serial_device.h"

namespace frg {

// A serial device in memory, for tests. The test keeps the shared state and drives the
// far end's modem-status inputs; bytes leave the queue for `line` whenever `holdOutput` is off and,
// unless the line was configured with Handshake::None, both are asserted.
class SimulatedDevice final : public SerialDevice {
  public:
    struct State {
        bool dsr = true;
        bool cts = true;
        bool dcd = false;
        bool ri = false;
        bool hasLines = true;  // false: a device without modem-status lines
        bool holdOutput = false;
        bool failWrites = false;  // the device has gone: writes fail with "Device I/O error"
        bool failLooks = false;   // the same for looks at the modem-control inputs
        bool dtr = false;
        bool rts = false;
        bool open = false;
        Handshake handshake = Handshake::Hardware;  // as the line was last configured
        std::vector<std::string> events;            // what the link did to the device, in order
        std::deque<std::uint8_t> queued;
        std::vector<std::uint8_t> line;  // bytes that have left, in order
        std::size_t received = 0;        // bytes from the far end not yet dropped
        std::function<void()> onLook;    // runs whenever the link looks at the inputs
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
    bool tryWrite(std::uint8_t byte) override;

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
