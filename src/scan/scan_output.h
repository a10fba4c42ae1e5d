// `frg9600 scan`: what it shows as it runs.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "base/line_sink.h"

namespace frg {

// An activity line that could not be written (a full disk, a closed pipe): the scan ends at
// once with its summary and this failure, whose device is the file's name.
class ActivityNotWritten : public Failure {
  public:
    using Failure::Failure;
};

// The scan's output: activity lines to `activity` (standard output or the log), and on
// `standardError` the status line (only where `statusShown`: standard error is a terminal)
// and the lines that end the run. The status line stands without a line end at the start of
// its line; an activity line is written with it taken away and shown again after it. It is cut
// to one column less than the terminal's width, so that it never wraps: a wrapped one would be
// taken away only from its last row, and each new one would leave the rows above behind.
class ScanOutput {
  public:
    // The terminal's width in columns, asked at each status line; 0 when it is not known.
    using Columns = std::function<int()>;

    // `activityName` names `activity` in a failure: "standard output" or the log's path.
    ScanOutput(std::FILE* activity, std::FILE* standardError, bool statusShown,
               std::string activityName = "standard output", Columns columns = {});

    bool statusShown() const { return statusShown_; }
    // An activity line, line end included, written out at once. Throws ActivityNotWritten
    // with the system's reason when it cannot be.
    void activity(const std::string& line);
    // The status line (no line end) in place of the one standing.
    void status(const std::string& line);
    // A line on standard error, line end included, once the status line is taken away for
    // good (a failure, the summary).
    void tell(const std::string& line);
    // A line on standard error, line end included, while the scan goes on: the status line is
    // shown again after it.
    void note(const std::string& line);
    // Clears the line the status line stands on, where it is shown, before the terminal is
    // handed back (a suspended job); the next status shows it again.
    void clearStatusLine();

    LineSink activitySink();
    // Nothing where the status line is not shown.
    LineSink statusSink();

  private:
    void toStandardError(const std::string& text);

    std::FILE* activity_;
    std::string activityName_;
    std::FILE* standardError_;
    bool statusShown_;
    Columns columns_;
    std::string statusLine_;  // empty: none stands, else as shown (cut)
};

}  // namespace frg
