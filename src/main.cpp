// frg9600: remote control of an FRG-9600 receiver over a serial port. Picks the program the
// command line names; each program reads the rest of its words itself.
#include <cstdio>
#include <string_view>

#include "base/signals.h"
#include "cli/options.h"
#include "cli/standard_descriptors.h"
#include "ports/ports.h"
#include "report/report.h"
#include "scan/scan.h"
#include "screen/screen_program.h"
#include "send/send.h"
#include "serve/serve.h"

namespace {

int runNamedProgram(const frg::CommandLine& line) {
    if (line.shared.action != frg::Action::Run) {
        return frg::answerWithoutRunning(line.shared, stdout, stderr);
    }
    const std::string_view program =
        line.words.empty() ? std::string_view() : std::string_view(line.words.front());
    if (program == "send") {
        return frg::runSendProgram(line);
    }
    if (program == "serve") {
        return frg::runServeProgram(line);
    }
    if (program == "scan") {
        return frg::runScanProgram(line);
    }
    if (program == "ports") {
        return frg::runPortsProgram(line);
    }
    if (program == "report") {
        return frg::runReportProgram(line);
    }
    return frg::runScreenProgram(line);
}

}  // namespace

int main(int argc, char** argv) {
    if (!frg::occupyStandardDescriptors()) {
        return 1;  // nowhere to say why
    }
    const int status = runNamedProgram(frg::readCommandLine(argc, argv));
    // A stop signal ends the program by itself once everything is put back.
    frg::endByStopSignal();
    return status;
}
