#include "screen/screen_program.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "base/environment.h"
#include "base/signals.h"
#include "cli/options.h"
#include "cli/run_end.h"
#include "cli/system_link.h"
#include "console/terminal_console.h"
#include "console/terminal_device.h"
#include "link/receiver_link.h"
#include "screen/program.h"

namespace frg {
namespace {

int runWithSettings(const RunSettings& settings) {
    // Before curses starts, so that curses leaves these signals to the program.
    SignalGuard signals(SignalGuard::OnSuspend::Request);
    SystemClock clock;
    ReceiverLink link(clock, systemDeviceOpener(), settings.ports, settings.handshake);
    std::optional<Failure> failure;
    int status = 1;
    // Every exception ends here, after the console and the link have been put back.
    try {
        TerminalConsole console;
        Session session{console, clock, link};
        status = runProgram(session, &failure);
    } catch (const ConsoleUnavailable& e) {
        std::fprintf(stderr, "frg9600: %s\n", e.what());
        return 1;
    } catch (const StopRequested& stop) {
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
    if (failure && !isSameTerminal(STDERR_FILENO, STDOUT_FILENO)) {
        std::fprintf(stderr, "%s\n", failureErrorLine(*failure).c_str());
    }
    return status;
}

}  // namespace

int runScreenProgram(const CommandLine& commandLine) {
    const RunSettings settings = runSettingsOf(commandLine.shared, systemEnvironment);
    if (!settings.error.empty()) {
        std::fputs(settings.error.c_str(), stderr);
        return 2;
    }
    return runWithSettings(settings);
}

}  // namespace frg
