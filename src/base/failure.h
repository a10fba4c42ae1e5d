#pragma once

#include <stdexcept>
#include <string>

namespace frg {

// A failed console or link operation. It travels up to the program's top, which reports it
// (`reportFailure`) and ends the program. `location` names the operation that failed. A
// failure of a device also names the device (its path, and the port it stands for) and the
// system's error number, where the system gave one.
class Failure : public std::runtime_error {
  public:
    Failure(const std::string& message, std::string location, std::string device = {},
            int systemError = 0, std::string explanation = {});
    const std::string& location() const { return location_; }
    // The device's path; empty for a failure that concerns no device.
    const std::string& device() const { return device_; }
    // The port the device stands for ("COM1"); empty where no port is known.
    const std::string& port() const { return port_; }
    // The errno the system failed with; 0 where the failure is the program's own finding.
    int systemError() const { return systemError_; }
    // The system's text for systemError(); where there is none, the program's own account of
    // what it found ("in use as the system console"), else the message.
    std::string reason() const;

    // The same failure as the operation `location` on the port `port`, at `device`, reports
    // it: the message and the system's error stay, and so does a device already named.
    Failure reportedBy(std::string location, std::string device, std::string port) const;

  private:
    std::string location_;
    std::string device_;
    std::string port_;
    int systemError_;
    std::string explanation_;
};

// The failure messages the program uses.
namespace message {
inline constexpr const char* kBadFileName = "Bad file name";
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kDeviceUnavailable = "Device unavailable";
inline constexpr const char* kDeviceTimeout = "Device timeout";
inline constexpr const char* kIllegalFunctionCall = "Illegal function call";
inline constexpr const char* kPermissionDenied = "Permission denied";
inline constexpr const char* kDeviceInUse = "Device in use";
inline constexpr const char* kDeviceIoError = "Device I/O error";
}  // namespace message

}  // namespace frg
