// Where a scan's activity lines go: the log file named by --log, else standard output.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/line_sink.h"
#include "base/message_text.h"

namespace frg {

// Owns the log file while the scan runs and closes it at the end.
class ActivityLog {
  public:
    // Opens `path` for appending, closed on exec; empty: standard output. False, with the path
    // and the system's reason said to `standardError`, when it cannot be opened.
    bool open(const std::string& path, Charset charset, const LineSink& standardError);
    // The stream the lines go to.
    std::FILE* stream() const { return file_ ? file_.get() : stdout; }
    // Its name in messages: the log's path, or "standard output".
    const std::string& name() const { return name_; }

  private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
    std::string name_ = "standard output";
};

}  // namespace frg
