// The text of --help: every program's usage, in one place, so that each program's --help
// tells the whole command line.
#pragma once

#include <string>

namespace frg {

std::string usageText();

}  // namespace frg
