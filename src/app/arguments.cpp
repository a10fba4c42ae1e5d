#include "app/arguments.h"

#include <string_view>

namespace frg {

Invocation invocationOf(int argc, const char* const* argv) {
    if (argc <= 1) {
        return Invocation::Run;
    }
    if (argc == 2) {
        const std::string_view arg = argv[1];
        if (arg == "--help" || arg == "-h") {
            return Invocation::Help;
        }
        if (arg == "--version") {
            return Invocation::Version;
        }
    }
    return Invocation::Misuse;
}

std::string usageText() {
    return "Usage: frg9600 [--help | --version]\n"
           "Remote control of an FRG-9600 receiver over a serial port.\n"
           "\n"
           "The program asks for the port (1 or 2) and the frequency range, then shows the\n"
           "control screen: U L A F N W set the mode, E enters a frequency, Q quits.\n"
           "\n"
           "Environment:\n"
           "  FRG9600_COM1  device for port 1 (default /dev/ttyS0)\n"
           "  FRG9600_COM2  device for port 2 (default /dev/ttyS1)\n"
           "\n"
           "Exit status: 0 after Q, 1 after a failure, 2 for bad arguments,\n"
           "128+N after signal N.\n";
}

std::string versionText() {
    return "frg9600 " FRG9600_VERSION "\n";
}

}  // namespace frg
