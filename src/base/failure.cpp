#include "base/failure.h"

#include <cstring>
#include <utility>

namespace frg {

Failure::Failure(const std::string& message, std::string location, std::string device,
                 int systemError)
    : std::runtime_error(message),
      location_(std::move(location)),
      device_(std::move(device)),
      systemError_(systemError) {}

std::string Failure::reason() const {
    return systemError_ != 0 ? std::strerror(systemError_) : what();
}

Failure Failure::reportedBy(std::string location, std::string device, std::string port) const {
    Failure failure(what(), std::move(location), device_.empty() ? std::move(device) : device_,
                    systemError_);
    failure.port_ = std::move(port);
    return failure;
}

}  // namespace frg
