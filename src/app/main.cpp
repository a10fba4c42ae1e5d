// frg9600: remote control of an FRG-9600 receiver over a serial port.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/arguments.h"
#include "app/ports.h"
#include "app/program.h"
#include "app/scan.h"
#include "app/send.h"
#include "app/serve.h"
#include "base/signals.h"
#include "console/terminal_console.h"
#include "link/receiver_link.h"
#include "link/termios_device.h"

int main(int argc, char** argv) {
    const frg::Arguments arguments = frg::parseArguments(argc, argv);
    if (arguments.action == frg::Action::Ports) {
        return frg::runPortsProgram();
    }
    if (arguments.action == frg::Action::Scan) {
        return frg::runScanProgram(arguments);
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
    if (arguments.action == frg::Action::Send) {
        return frg::runSendProgram(arguments, settings);
    }
    if (arguments.action == frg::Action::Serve) {
        return frg::runServeProgram(arguments, settings);
    }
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
    // The terminal is restored by now: this line stays in the scroll-back and in logs.
    if (failure) {
        std::fprintf(stderr, "%s\n", frg::failureErrorLine(*failure).c_str());
    }
    return status;
}
