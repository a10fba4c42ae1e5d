#pragma once

#include <stdexcept>
#include <string>

namespace frg {

// A failed console or link operation. It travels up to the program's top, which reports it
// (`reportFailure`) and ends the program. `location` names the operation that failed.
class Failure : public std::runtime_error {
  public:
    Failure(const std::string& message, std::string location);
    const std::string& location() const { return location_; }

  private:
    std::string location_;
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
