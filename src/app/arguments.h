#pragma once

#include <string>

namespace frg {

// The program takes no arguments but --help and --version.
enum class Invocation { Run, Help, Version, Misuse };

Invocation invocationOf(int argc, const char* const* argv);

std::string usageText();    // for --help (standard output) and misuse (standard error)
std::string versionText();  // for --version

}  // namespace frg
