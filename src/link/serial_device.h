#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "link/handshake.h"
#include "link/line_watch.h"

namespace frg {

// The modem-status inputs as the driver reports them, true for a line asserted.
struct ModemInputs {
    bool dsr = true;
    bool cts = true;
    bool dcd = false;
    bool ri = false;
    // false for a device without modem-status lines: DSR and CTS then read as asserted, DCD
    // and RI as not, and none of them carries anything.
    bool hasLines = true;
};

// One serial port, opened and locked for this program alone. Destroying it releases the port:
// output the driver still holds is dropped (so that releasing never waits on it), output
// already passed on stays on its way, the earlier line settings come back, the lock goes and
// the device is closed.
//
// A device without modem-control lines (a pseudo-terminal, a network serial bridge) reports
// DSR and CTS as asserted and that it has no lines (ModemInputs::hasLines), and setting its
// outputs does nothing.
//
// Failures are Failure objects with the device's path and the system's errno (0 where the
// device itself found the fault) and no location: the caller names its own operation. Each
// operation says below what it does when the device fails; "Device I/O error" means the device
// has gone (an adapter unplugged, a line hung up).
class SerialDevice {
  public:
    virtual ~SerialDevice() = default;
    // Raises or lowers DTR and RTS. Does nothing on a device without modem-control lines;
    // throws Failure "Device I/O error" when the device has gone.
    virtual void setOutputs(bool dtr, bool rts) = 0;
    // Throws Failure "Device I/O error" when the device has gone.
    virtual ModemInputs inputs() = 0;
    // 4800 baud, 8 data bits, no parity, 2 stop bits, every byte value passed unchanged, and
    // output held back on CTS when `handshake` is Hardware. Throws Failure "Device
    // unavailable" when the device does not take these settings.
    virtual void configureLine(Handshake handshake) = 0;
    // Drops what has arrived and not been read. Never fails.
    virtual void discardInput() = 0;
    // Drops, unread, whatever has arrived since the last call. Received data means nothing
    // to the link, and a receive buffer left to fill up makes the driver lower RTS. Never
    // fails.
    virtual void dropReceived() = 0;
    // Throws Failure "Device I/O error" when the device has hung up (an adapter pulled out, the
    // far end of a pseudo-terminal closed): its descriptor then reads as ready for ever. Does
    // nothing on a device that cannot tell.
    virtual void checkHangUp() {}
    // A descriptor that becomes readable when the far end has sent something, for waits
    // elsewhere in the program; -1 for a device without one.
    virtual int receiveDescriptor() const = 0;
    // Drops whatever the driver still holds of the output. Never fails.
    virtual void discardOutput() = 0;
    // Bytes handed over that the driver still holds, not yet on the line. A device that keeps
    // no count of its own (a pseudo-terminal passes each byte straight to the far end's input),
    // or cannot tell, answers 0. Never fails.
    virtual std::size_t queuedOutput() = 0;
    // Hands over as many of `bytes` as the device takes now, in order, in one write and without
    // waiting; answers how many (0 when it has no room now). Throws Failure "Device I/O error"
    // when the device has gone.
    virtual std::size_t write(std::span<const std::uint8_t> bytes) = 0;
    // One byte by write(); false when the device has no room for it now.
    bool tryWrite(std::uint8_t byte) { return write({&byte, 1}) == 1; }
    // Whether bytes take their line time to leave once the device's count no longer holds
    // them (a UART sends the last ones from its own FIFO). A pseudo-terminal answers false:
    // what it took is already in the far end's input.
    virtual bool hasLineTime() const { return true; }
    // A watch on one of the inputs that tells each change without being asked (see
    // ModemLineWatch); nothing for a device that cannot wait for a change. It must not outlive
    // the device.
    virtual std::unique_ptr<ModemLineWatch> watchInput(ModemLine /*line*/) { return nullptr; }
};

// Opens the device at a path, or throws Failure with why it cannot ("Device unavailable",
// "Permission denied", "Device in use").
using DeviceOpener = std::function<std::unique_ptr<SerialDevice>(const std::string& path)>;

}  // namespace frg
