/*
 * Lists the serial ports of a machine, one line each, and maps the command line to that task.
 * runPortsProgram parses the words and either answers at once or fills in the system paths and
 * calls runPorts, which surveys the ports and writes what portLine makes of each.
 */
#include "ports/ports.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/environment.h"
#include "cli/option_messages.h"
#include "cli/options.h"
#include "link/port_use.h"

namespace frg {

std::string portLine(const SurveyedPort& port) {
    std::string line = port.path + ":";
    if (!port.device.empty()) {
        line += " " + port.device;
    }
    if (!port.description.empty()) {
        // The comma is used only after a device name; without one the description follows the
        // colon directly.
        line += (port.device.empty() ? " " : ", ") + port.description;
    }
    switch (port.access.kind) {
        case Access::Kind::Allowed:
            line += "; may open";
            break;
        case Access::Kind::JoinGroup:
            line += "; may not open (join the group " + port.groupName + ")";
            break;
        case Access::Kind::Denied:
            line += "; may not open";
            break;
        case Access::Kind::NoNode:
            line += "; no device node";
            break;
    }
    line += port.holder.empty() ? "; free" : "; in use by " + port.holder;
    if (port.console) {
        line += "; system console";
    }
    return line;
}

int runPorts(const SystemPaths& system, const User& user, std::FILE* out, std::FILE* err) {
    const std::vector<SurveyedPort> ports = surveyPorts(system, user);
    // Finding no ports is not a failure: the status is still 0.
    if (ports.empty()) {
        std::fputs("frg9600: no serial ports found\n", err);
    }
    // Cleared so that a nonzero value after a failure can be given as its cause; at zero the
    // message goes without one.
    errno = 0;
    bool written = true;
    for (const SurveyedPort& port : ports) {
        // After a failed write the remaining lines are skipped.
        written = written && std::fputs((portLine(port) + "\n").c_str(), out) >= 0;
    }
    // Lines may still sit in the buffer, so a full disk may show up only at this flush.
    written = written && std::fflush(out) == 0 && std::ferror(out) == 0;
    if (!written) {
        const int error = errno;
        std::fprintf(err, "frg9600: write error%s%s\n", error != 0 ? ": " : "",
                     error != 0 ? std::strerror(error) : "");
        return 1;
    }
    return 0;
}

Arguments parsePortsArguments(const CommandLine& commandLine) {
    Arguments arguments = commandLine.shared;
    OptionReader reader(optionRows(false, {}));
    // Operands are looked at only if the options were read successfully; otherwise `arguments`
    // stays as the reader left it.
    if (reader.read(commandLine.words, arguments, {}) && !reader.rest().empty()) {
        arguments = misuse("extra operand " + quoted(reader.rest().front()));
    }
    return arguments;
}

int runPortsProgram(const CommandLine& commandLine) {
    const Arguments arguments = parsePortsArguments(commandLine);
    if (arguments.action != Action::Run) {
        return answerWithoutRunning(arguments, stdout, stderr);
    }
    SystemPaths system;
    system.lockDirectory = lockDirectoryOf(systemEnvironment);
    return runPorts(system, currentUser(), stdout, stderr);
}

}  // namespace frg
