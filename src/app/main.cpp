// frg9600: remote control of an FRG-9600 receiver over a serial port.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include <unistd.h>

#include "app/arguments.h"
#include "app/ports.h"
#include "app/program.h"
#include "app/scan.h"
#include "app/send.h"
#include "app/serve.h"
#include "app/standard_descriptors.h"
#include "base/signals.h"
#include "console/terminal_console.h"
#include "console/terminal_device.h"
#include "link/receiver_link.h"
#include "link/termios_device.h"

namespace {

// The full-screen program, from the port question to its end, with the terminal and the link
// put back by the time it returns.
int runFullScreen(const frg::RunSettings& settings) {
    // Before curses starts, so that curses leaves these signals to the program.
    frg::SignalGuard signals(frg::SignalGuard::OnSuspend::Request);
    frg::SystemClock clock;
    frg::OpenChecks checks;
    checks.system.lockDirectory =
        frg::lockDirectoryOf([](const char* name) { return std::getenv(name); });
    frg::ReceiverLink link(clock, frg::termiosDeviceOpener(checks), settings.ports,
                           settings.handshake);
    std::optional<frg::Failure> failure;
    int status = 1;
    // Every exception ends here, after the console and the link have been put back.
    try {
        frg::TerminalConsole console;
        frg::Session session{console, clock, link};
        status = frg::runProgram(session, &failure);
    } catch (const frg::ConsoleUnavailable& e) {
        std::fprintf(stderr, "frg9600: %s\n", e.what());
        return 1;
    } catch (const frg::StopRequested& stop) {
        return stop.exitStatus();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frg9600: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fputs("frg9600: unexpected failure\n", stderr);
        return 1;
    }
    // The terminal is restored by now: this line stays in logs. On the terminal itself the
    // report on the screen says it all, and a line end there would scroll it away.
    if (failure && !frg::isSameTerminal(STDERR_FILENO, STDOUT_FILENO)) {
        std::fprintf(stderr, "%s\n", frg::failureErrorLine(*failure).c_str());
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (!frg::occupyStandardDescriptors()) {
        return 1;  // nowhere to say why
    }
    const frg::Arguments arguments = frg::parseArguments(argc, argv);
    if (arguments.action == frg::Action::Ports) {
        return frg::runPortsProgram();
    }
    if (arguments.action == frg::Action::Scan) {
        const int status = frg::runScanProgram(arguments);
        frg::endByStopSignal();
        return status;
    }
    if (arguments.action != frg::Action::Run && arguments.action != frg::Action::Send &&
        arguments.action != frg::Action::Serve) {
        return frg::answerWithoutRunning(arguments, stdout, stderr);
    }
    const frg::RunSettings settings =
        frg::runSettingsOf(arguments, [](const char* name) { return std::getenv(name); });
    if (!settings.error.empty()) {
        std::fputs(settings.error.c_str(), stderr);
        return 2;
    }
    const int status = arguments.action == frg::Action::Send
                           ? frg::runSendProgram(arguments, settings)
                       : arguments.action == frg::Action::Serve
                           ? frg::runServeProgram(arguments, settings)
                           : runFullScreen(settings);
    // A stop signal ends the program by itself once everything is put back.
    frg::endByStopSignal();
    return status;
}
