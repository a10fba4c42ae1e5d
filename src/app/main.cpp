// frg9600: remote control of an FRG-9600 receiver over a serial port.
#include <cstdio>
#include <cstdlib>

#include "app/program.h"
#include "console/stop.h"
#include "console/terminal_console.h"
#include "link/receiver_link.h"
#include "link/termios_device.h"

int main() {
    frg::SignalGuard signals;
    frg::SystemClock clock;
    frg::ReceiverLink link(
        clock, frg::openTermiosDevice,
        frg::portPathsFromEnvironment([](const char* name) { return std::getenv(name); }));
    int status = 1;
    try {
        frg::TerminalConsole console;
        frg::Session session{console, clock, link};
        status = frg::runProgram(session);
        link.closeLink();
    } catch (const frg::ConsoleUnavailable& e) {
        std::fprintf(stderr, "frg9600: %s\n", e.what());
        return 1;
    }
    return status;
}
