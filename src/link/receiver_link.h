#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/wait_chore.h"
#include "link/commands.h"
#include "link/handshake.h"
#include "link/serial_device.h"

namespace frg {

// Which device stands for each port: "COM1" is $FRG9600_COM1 (default /dev/ttyS0), "COM2" is
// $FRG9600_COM2 (default /dev/ttyS1).
struct PortPaths {
    std::string com1 = "/dev/ttyS0";
    std::string com2 = "/dev/ttyS1";
};
using EnvironmentLookup = std::function<const char*(const char* name)>;
PortPaths portPathsFromEnvironment(const EnvironmentLookup& lookup);

// 1 for "COM1:4800,N,8,2", 2 for "COM2:4800,N,8,2", nothing for any other text.
std::optional<int> portOfSpecification(std::string_view specification);

// What opening is waiting for, as told to the observer of openLink.
struct OpenWait {
    std::string_view path;  // the device of the port
    int port;               // 1 or 2
    int secondsLeft;        // whole seconds left, rounded up: 10 down to 1, then 0 at the end
};
using OpenWaitObserver = std::function<void(const OpenWait&)>;

// The program's one connection to the receiver: transmit only, 4800 baud 8N2, gated by the
// DSR and CTS inputs (with Handshake::None by nothing: see handshake.h).
//
// Handshake wait: before each byte both DSR and CTS must be asserted; once either has been
// missing for 1000 ms the write fails with "Device timeout". At most 512 bytes wait to leave
// the line; beyond that writeByte waits for room, and fails the same way when the queue has
// not moved for 1000 ms. Waits poll the lines on the injected clock and end at once, with
// StopRequested, when a stop signal arrives (closing excepted). Whatever the far end sends is
// dropped unread while opening waits, before every byte and while closing waits.
//
// Every Failure names the operation that failed (openLink or writeByte) and, once the port is
// known, the device's path and the port ("COM1"), with the system's errno where it gave one.
//
// While the program waits elsewhere (for a key, in a pause), the link is a WaitChore: what
// the far end sends meanwhile is dropped too, so the driver never drops RTS for a full
// receive buffer.
class ReceiverLink final : public WaitChore {
  public:
    static constexpr std::size_t kQueueBytes = 512;
    static constexpr Milliseconds kOpenWait{10000};
    static constexpr Milliseconds kByteWait{1000};

    ReceiverLink(Clock& clock, DeviceOpener opener, PortPaths paths,
                 Handshake handshake = Handshake::Hardware);
    ~ReceiverLink() override;
    ReceiverLink(const ReceiverLink&) = delete;
    ReceiverLink& operator=(const ReceiverLink&) = delete;

    // Opens the port that `specification` names: DTR on, line set, input discarded, RTS on, then
    // up to 10000 ms for DSR (not at all with Handshake::None). Sends nothing. While DSR is
    // missing, `waiting` is told at the first look and then each time the whole seconds left
    // change, the last time with 0 just before the time-out; it is never told when DSR is
    // there at once. Failures: "Bad file name" for another text, the opener's failure, "Device
    // timeout" without DSR (DTR and RTS dropped again, port freed).
    void openLink(std::string_view specification, const OpenWaitObserver& waiting = {});
    // Hands one byte over; returns before it has left the line.
    void writeByte(std::uint8_t byte);
    // The command's five bytes, in order, each by writeByte.
    void sendCommand(const ReceiverCommand& command);
    void sendModeCommand(ReceiverMode mode);
    // `digits`: the eight digits d1..d8, each '0'..'9'.
    void sendTuningCommand(std::string_view digits);
    // Lets the queue drain for as long as it keeps moving (each look after a handshake wait;
    // a wait that runs out, or 1000 ms without a byte leaving, drops the rest), drops DTR and
    // RTS and releases the port. Bytes a device has passed on to the far end stay there (see
    // SerialDevice). Sends no byte of its own, never fails, and does nothing when the link is
    // not open.
    void closeLink() noexcept;
    bool isOpen() const { return device_ != nullptr; }

    // The open device's receive side, or -1.
    int waitDescriptor() const override;
    // Drops what has arrived, unread.
    void onReadable() noexcept override;

  private:
    enum class Waiting { Interruptible, Closing };
    // Waits until DSR and CTS are both asserted; false once one was missing for `limit`.
    bool awaitHandshake(Milliseconds limit, Waiting how);
    // writeByte's waits and hand-over, its failures not yet told where they happened.
    void handOver(std::uint8_t byte);

    Clock& clock_;
    DeviceOpener opener_;
    PortPaths paths_;
    Handshake handshake_;
    std::unique_ptr<SerialDevice> device_;
    std::string path_;  // the device of the port being opened or open
    std::string port_;  // "COM1" or "COM2"
};

}  // namespace frg
