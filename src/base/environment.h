// How the program reads its environment: one lookup, injected, so that tests give their own.
#pragma once

#include <cstdlib>
#include <functional>

namespace frg {

// The value of an environment variable, or nullptr where it is unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The process's own environment.
inline const char* systemEnvironment(const char* name) {
    return std::getenv(name);
}

}  // namespace frg
