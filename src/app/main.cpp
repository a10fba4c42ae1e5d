// frg9600: remote control of an FRG-9600 receiver over a serial port.
#include <cstdio>
#include <cstdlib>

#include "app/arguments.h"
#include "app/program.h"
#include "base/signals.h"
#include "console/terminal_console.h"
#include "link/receiver_link.h"
#include "link/termios_device.h"

int main(int argc, char** argv) {
    switch (frg::invocationOf(argc, argv)) {
        case frg::Invocation::Help:
            std::fputs(frg::usageText().c_str(), stdout);
            return 0;
        case frg::Invocation::Version:
            std::fputs(frg::versionText().c_str(), stdout);
            return 0;
        case frg::Invocation::Misuse:
            std::fputs(frg::usageText().c_str(), stderr);
            return 2;
        case frg::Invocation::Run:
            break;
    }
    // Before curses starts, so that curses leaves these signals to the program.
    frg::SignalGuard signals;
    frg::SystemClock clock;
    frg::ReceiverLink link(
        clock, frg::openTermiosDevice,
        frg::portPathsFromEnvironment([](const char* name) { return std::getenv(name); }));
    try {
        frg::TerminalConsole console;
        frg::Session session{console, clock, link};
        return frg::runProgram(session);
    } catch (const frg::ConsoleUnavailable& e) {
        std::fprintf(stderr, "frg9600: %s\n", e.what());
        return 1;
    }
}
