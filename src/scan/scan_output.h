// `frg9600 scan`: what it shows as it runs.
#pragma once

#include <cstdio>
#include <string>

#include "cli/line_sink.h"

namespace frg {

// The scan's output: activity lines to `activity` (standard output or the log), and on
// `standardError` the status line (only where `statusShown`: standard error is a terminal)
// and the lines that end the run. The status line stands without a line end at the start of
// its line; an activity line is written with it taken away and shown again after it.
class ScanOutput {
  public:
    ScanOutput(std::FILE* activity, std::FILE* standardError, bool statusShown);

    bool statusShown() const { return statusShown_; }
    // An activity line, line end included.
    void activity(const std::string& line);
    // The status line (no line end) in place of the one standing.
    void status(const std::string& line);
    // A line on standard error, line end included, once the status line is taken away for
    // good (a failure, the summary).
    void tell(const std::string& line);
    // Clears the line the status line stands on, where it is shown, before the terminal is
    // handed back (a suspended job); the next status shows it again.
    void clearStatusLine();

    LineSink activitySink();
    // Nothing where the status line is not shown.
    LineSink statusSink();

  private:
    void toStandardError(const std::string& text);

    std::FILE* activity_;
    std::FILE* standardError_;
    bool statusShown_;
    std::string statusLine_;  // empty: none stands
};

}  // namespace frg
