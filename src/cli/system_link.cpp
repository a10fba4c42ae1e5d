/*
 * Builds the opener for serial devices from the environment's lock directory and the caller's line
 * sink, then hands both over.
 */
#include "cli/system_link.h"

#include "base/environment.h"
#include "link/port_use.h"
#include "link/termios_device.h"

namespace frg {

DeviceOpener systemDeviceOpener(const LineSink& standardError) {
    OpenChecks checks;
    checks.system.lockDirectory = lockDirectoryOf(systemEnvironment);
    checks.standardError = standardError;
    return termiosDeviceOpener(std::move(checks));
}

}  // namespace frg
