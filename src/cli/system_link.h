// The link of a run on this machine's serial devices, for every program.
#pragma once

#include "base/line_sink.h"
#include "link/serial_device.h"

namespace frg {

// Opens this machine's serial devices, refusing the system console and ports in use, with the
// UUCP lock files in the lock directory the environment names (lockDirectoryOf). `standardError`,
// when given, is told why a port is locked with flock alone, as one "frg9600: ..." line.
DeviceOpener systemDeviceOpener(const LineSink& standardError = {});

}  // namespace frg
