#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "link/serial_device.h"

namespace frg {

// The line settings for the receiver, built from a device's current settings: raw (every byte
// value 0..255 passes unchanged, no software flow control, nothing added on output),
// 4800 baud, 8 data bits, no parity, 2 stop bits, receiver on, modem status ignored for
// opening (CLOCAL), non-blocking reads; CTS gates output (CRTSCTS) only with
// Handshake::Hardware.
termios receiverLineSettings(const termios& current, Handshake handshake);

// Opens a serial device for the link: O_RDWR | O_NOCTTY | O_NONBLOCK, then an exclusive lock
// (flock) before anything about the line changes, so that a second program neither gets the
// port nor disturbs the one using it. The lock goes with the descriptor, however the program
// ends. Throws Failure "Device unavailable" (missing, or not a serial device), "Permission
// denied" or "Device in use" (locked by another program, or the program's own terminal under
// any name: /dev/tty, /proc/self/fd/0, a link to its /dev/pts/N), with the path and the
// system's errno. The device's own settings are restored when it is released.
std::unique_ptr<SerialDevice> openTermiosDevice(const std::string& path);

}  // namespace frg
