#include "base/failure.h"

#include <utility>

namespace frg {

Failure::Failure(const std::string& message, std::string location)
    : std::runtime_error(message), location_(std::move(location)) {}

}  // namespace frg
