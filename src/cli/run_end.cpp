/*
 * Turns a failure into a line for standard error, and runs a body so that a failure or a stop
 * request closes the link and becomes an exit status.
 */
#include "cli/run_end.h"

#include "base/message_text.h"
#include "base/signals.h"
#include "link/receiver_link.h"

namespace frg {

std::string failureErrorLine(const Failure& failure) {
    std::string subject = failure.location();
    if (!failure.device().empty()) {
        // A known device replaces the location as the subject.
        subject = escapedForMessage(failure.device());
        if (!failure.port().empty()) {
            subject += " (" + failure.port() + ")";
        }
    }
    return std::string(kModuleName) + ": " + subject + ": " + failure.reason();
}

int runClosingOnEnd(ReceiverLink& link, const LineSink& standardError,
                    const std::function<int()>& body) {
    try {
        return body();
    } catch (const Failure& failure) {
        // Closed before the line is written, since the sink may throw and would leave the link
        // open.
        link.closeLink();
        standardError(failureErrorLine(failure) + "\n");
        return 1;
    } catch (const StopRequested& stop) {
        link.closeLink();
        return stop.exitStatus();
    }
}

}  // namespace frg
