// The text of --help: every program's usage, in one place, so that each program's --help
// tells the whole command line.
#pragma once

#include <string>
#include <vector>

namespace frg {

// One line for each way of running the program, in the order --help gives them: the usage
// lines of --help, and what the README's synopsis and the man page's SYNOPSIS say too
// (tests/texts_test.py holds them equal).
const std::vector<std::string>& synopsis();

std::string usageText();

}  // namespace frg
