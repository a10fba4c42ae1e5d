#pragma once

#include <functional>
#include <string>

#include "base/failure.h"

namespace frg::testing {

// The message of the Failure an action throws, or "no failure".
inline std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& f) {
        return f.what();
    }
    return "no failure";
}

}  // namespace frg::testing
