#include "cli/system_link.h"

#include "base/environment.h"
#include "link/port_use.h"
#include "link/termios_device.h"

namespace frg {

DeviceOpener systemDeviceOpener(const LineSink& notice) {
    OpenChecks checks;
    checks.system.lockDirectory = lockDirectoryOf(systemEnvironment);
    if (notice) {
        checks.notice = [notice](const std::string& why) { notice("frg9600: " + why + "\n"); };
    }
    return termiosDeviceOpener(std::move(checks));
}

}  // namespace frg
