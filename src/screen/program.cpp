#include "screen/program.h"

#include "base/failure.h"
#include "base/message_text.h"
#include "base/signals.h"
#include "cli/run_end.h"
#include "console/console.h"
#include "link/receiver_link.h"
#include "screen/startup.h"

namespace frg {
namespace {

constexpr Milliseconds kReportPause{500};

}  // namespace

std::string failureReportLine(const Failure& failure) {
    std::string line = std::string(failure.what()) + " in module " + kModuleName + " at address " +
                       failure.location();
    if (!failure.device().empty()) {
        // A long path is shortened at its start, as on the waiting line: the line keeps within
        // the screen's 80 columns.
        const std::size_t room = static_cast<std::size_t>(kColumns) - line.size() - 1;
        std::string device = failure.device();
        if (device.size() > room) {
            device = "..." + device.substr(device.size() - (room - 3));
        }
        line += " " + device;
    }
    return line;
}

void reportFailure(Session& session, const Failure& failure) {
    Console& console = session.console;
    if (console.cursorColumn() != 1) {
        console.printLine("");
    }
    // Each line erases the rest of its row: nothing of the screen beneath reads as part of it.
    console.printText(failureReportLine(failure));
    console.clearToEndOfRow();
    console.printLine("");
    session.link.closeLink();
    console.printText("Hit any key to return to system");
    console.clearToEndOfRow();
    console.pause(kReportPause);
    console.discardKeys();
    console.readKey();
    console.printLine("");
}

int runProgram(Session& session, std::optional<Failure>* reported) {
    try {
        try {
            return runStartup(session);
        } catch (const Failure& failure) {
            if (reported != nullptr) {
                reported->emplace(failure);
            }
            reportFailure(session, failure);
            return 1;
        }
    } catch (const StopRequested& stop) {
        session.link.closeLink();
        return stop.exitStatus();
    }
}

}  // namespace frg
