#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <string>

#include "base/line_sink.h"
#include "link/port_use.h"
#include "link/serial_device.h"

namespace frg {

// The line settings for the receiver, built from a device's current settings: raw (every byte
// value 0..255 passes unchanged, no software flow control, nothing added on output),
// 4800 baud, 8 data bits, no parity, 2 stop bits, receiver on, modem status ignored for
// opening (CLOCAL), non-blocking reads; CTS gates output (CRTSCTS) only with
// Handshake::Hardware.
termios receiverLineSettings(const termios& current, Handshake handshake);

// What opening a device looks at beside the device itself.
struct OpenChecks {
    // The system console in system.sys, the UUCP lock files in system.lockDirectory, flocks in
    // system.proc.
    SystemPaths system;
    // Told, once the device is open, why it is locked with flock alone: no lock file could be
    // made (see UucpLock::unheld). One "frg9600: ..." line; none: nobody is told.
    LineSink standardError;
};

// Opens a serial device for the link. Before the device is touched: a system console is
// refused, and the UUCP lock file is taken (UucpLock), so that the programs keeping to that
// convention and this one keep each other out. Then O_RDWR | O_NOCTTY | O_NONBLOCK, and an
// exclusive lock (flock) before anything about the line changes, so that a second program
// neither gets the port nor disturbs the one using it. The flock goes with the descriptor,
// however the program ends; the lock file goes when the device is released (a killed
// program's is taken over as stale). Throws Failure "Device unavailable" (missing, or not a
// serial device), "Permission denied" or "Device in use" (a system console, locked by another
// program, or the program's own terminal under any name: /dev/tty, /proc/self/fd/0, a link to
// its /dev/pts/N), with the path, the system's errno or the program's own account of why.
// The device's own settings are restored when it is released.
std::unique_ptr<SerialDevice> openTermiosDevice(const std::string& path, const OpenChecks& checks);

// openTermiosDevice with `checks`, as the link takes it.
DeviceOpener termiosDeviceOpener(OpenChecks checks);

}  // namespace frg
