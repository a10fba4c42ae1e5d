/*
 * Builds failures and rewraps them with the context of the operation that reports them. The
 * system's error number takes precedence over the program's own explanation when a reason is asked
 * for.
 */
#include "base/failure.h"

#include <cstring>
#include <utility>

namespace frg {

Failure::Failure(const std::string& message, std::string location, std::string device,
                 int systemError, std::string explanation)
    : std::runtime_error(message),
      location_(std::move(location)),
      device_(std::move(device)),
      systemError_(systemError),
      explanation_(std::move(explanation)) {}

std::string Failure::reason() const {
    if (systemError_ != 0) {
        return std::strerror(systemError_);
    }
    return explanation_.empty() ? what() : explanation_;
}

Failure Failure::reportedBy(std::string location, std::string device, std::string port) const {
    // The given device is used only where none was named; this failure itself stays unchanged.
    Failure failure(what(), std::move(location), device_.empty() ? std::move(device) : device_,
                    systemError_, explanation_);
    failure.port_ = std::move(port);
    return failure;
}

}  // namespace frg
